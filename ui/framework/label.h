#pragma once

#include "ui/framework/control.h"

#include <QFont>

// Element `Label`: a text. Attributes:
//   text, font (an id of font.xml), textcolor="#AARRGGBB", textpadding="l,t,r,b"
//   align="left|center|right"   horizontal placement; the text is always centred vertically
//   multiline="true"            word wrap over several lines (starting at the top)
//   endellipsis="true"          a text that does not fit ends with "…"
//   autocalcwidth="true"        the label is as wide as its text plus the text padding
class CLabelUI : public CControlUI
{
public:
    explicit CLabelUI(QWidget* parent = nullptr);

    std::wstring GetClass() const override;
    void SetText(const std::wstring& text) override;
    int GetFixedWidth() const override;

    QMargins GetTextPadding() const;
    QFont GetFont() const;

protected:
    bool ApplyAttribute(const QString& name, const QString& value) override;
    void PaintText(QPainter& painter) override;
    // Draws the text into rc with the label's alignment, wrapping and ellipsis rules.
    void DrawText(QPainter& painter, const QRect& rc, const QString& text, const QColor& color) const;
    virtual QColor CurrentTextColor() const;

    QColor m_textColor;
    int m_iFont = -1;

private:
    QMargins m_rcTextPadding;
    Qt::Alignment m_hAlign = Qt::AlignLeft;
    bool m_bMultiLine = false;
    bool m_bEndEllipsis = false;
    bool m_bAutoCalcWidth = false;
};
