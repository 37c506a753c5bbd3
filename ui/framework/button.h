#pragma once

#include "ui/framework/label.h"

// Element `Button`: a label that sends "click" when a left click is released over it. Attributes:
//   normalimage, hotimage (pointer over it), pushedimage (held down), disabledimage: image strings
//   hottextcolor, pushedtextcolor: text colours of those states
// A button named closebtn, minbtn, maxbtn or restorebtn gets the window's standard handling (CWndBaseEx).
// The keyboard reaches every other button with Tab (a click does not take the focus from an edit), and
// Space then clicks it; a button focused from the keyboard shows a dotted focus frame. The standard
// title-bar buttons stay out of the Tab order, as a native title bar's do.
class CButtonUI : public CLabelUI
{
public:
    explicit CButtonUI(QWidget* parent = nullptr);

    std::wstring GetClass() const override;
    bool IsHot() const;
    bool IsPushed() const;
    // What a completed click does (an option ticks or unticks first), for the keyboard and assistive
    // technology; nothing while disabled.
    void Click();

protected:
    bool ApplyAttribute(const QString& name, const QString& value) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintBorder(QPainter& painter) override;
    QColor CurrentTextColor() const override;
    // Runs when a click completes; the button sends "click".
    virtual void Activate();

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    QString m_sNormalImage;
    QString m_sHotImage;
    QString m_sPushedImage;
    QString m_sDisabledImage;

private:
    QColor m_hotTextColor;
    QColor m_pushedTextColor;
    bool m_bHot = false;
    bool m_bPushed = false;
    bool m_bKeyFocus = false; // focused from the keyboard: the focus frame shows
};
