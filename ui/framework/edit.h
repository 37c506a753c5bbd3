#pragma once

#include "ui/framework/label.h"

class QLineEdit;

// Element `Edit`: a one-line text field. The typing area is the control less its text padding, drawn on
// nativebkcolor. Attributes:
//   normalimage, hotimage, focusedimage, disabledimage: image strings of the field's states
//   nativebkcolor="#AARRGGBB"    background of the typing area
//   password="true"              shows the mask character instead of each typed character
//   passwordchar="●"             the mask character (default "*")
// Sends "textchanged" when the agent changes the text, "setfocus" when it gains the keyboard focus and
// "return" for Enter (which then reaches neither the window nor any other handler).
class CEditUI : public CLabelUI
{
public:
    explicit CEditUI(QWidget* parent = nullptr);

    std::wstring GetClass() const override;
    std::wstring GetText() const override;
    // Does not send "textchanged".
    void SetText(const std::wstring& text) override;
    void SetFocus() override;
    void SetPos(const QRect& rc) override;

    bool IsPasswordMode() const;
    wchar_t GetPasswordChar() const;
    // The typing field itself (tests type into it with QTest).
    QLineEdit* GetLineEdit() const;

protected:
    bool ApplyAttribute(const QString& name, const QString& value) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintText(QPainter& painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyLineEditLook();

    QLineEdit* m_pLineEdit;
    QString m_sNormalImage;
    QString m_sHotImage;
    QString m_sFocusedImage;
    QString m_sDisabledImage;
    QColor m_nativeBkColor;
    bool m_bPasswordMode = false;
    wchar_t m_cPasswordChar = L'*';
    bool m_bHot = false;
};
