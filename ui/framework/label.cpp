/*
 * Turns a text and a few layout attributes into painted text, wrapped or shortened where asked.
 * PaintText takes the padding off the control's rectangle and passes the rest to DrawText, which
 * has one path for a single line and one for wrapped lines. GetFont serves both the width
 * calculation and the drawing, so a label that sizes itself measures with the font it is painted
 * in.
 */
#include "ui/framework/label.h"

#include "ui/framework/paintmanager.h"
#include "ui/framework/textwrap.h"
#include "ui/framework/uiparse.h"

#include <QFontMetrics>
#include <QPainter>

CLabelUI::CLabelUI(QWidget* parent) : CControlUI(parent), m_textColor(0, 0, 0) {}

std::wstring CLabelUI::GetClass() const
{
    return L"Label";
}

void CLabelUI::SetText(const std::wstring& text)
{
    CControlUI::SetText(text);
    // Only a self-sizing label gets another width from a new text, so only then must the parent
    // lay out again.
    if (m_bAutoCalcWidth)
        NeedParentUpdate();
}

int CLabelUI::GetFixedWidth() const
{
    if (!m_bAutoCalcWidth)
        return CControlUI::GetFixedWidth();
    // The text is measured as one line, even when multiline is set: an advance of 40 with paddings
    // 5 and 5 gives 50.
    const QFontMetrics metrics(GetFont());
    return metrics.horizontalAdvance(QString::fromStdWString(m_sText)) + m_rcTextPadding.left() +
           m_rcTextPadding.right();
}

QMargins CLabelUI::GetTextPadding() const
{
    return m_rcTextPadding;
}

QFont CLabelUI::GetFont() const
{
    if (GetManager())
        return GetManager()->GetFont(m_iFont);
    // A temporary manager has no fonts registered, so whatever the id, this gives the default
    // font.
    return CPaintManagerUI().GetFont(m_iFont);
}

bool CLabelUI::ApplyAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("font")) {
        m_iFont = ParseInt(value);
    } else if (name == QLatin1String("textcolor")) {
        m_textColor = ParseColor(value);
    } else if (name == QLatin1String("textpadding")) {
        m_rcTextPadding = ParseMargins(value);
    } else if (name == QLatin1String("align")) {
        // Matches by substring, with centre tested before right; a value with neither word aligns
        // left.
        if (value.contains(QLatin1String("center")))
            m_hAlign = Qt::AlignHCenter;
        else if (value.contains(QLatin1String("right")))
            m_hAlign = Qt::AlignRight;
        else
            m_hAlign = Qt::AlignLeft;
    } else if (name == QLatin1String("multiline")) {
        m_bMultiLine = ParseBool(value);
    } else if (name == QLatin1String("endellipsis")) {
        m_bEndEllipsis = ParseBool(value);
    } else if (name == QLatin1String("autocalcwidth")) {
        m_bAutoCalcWidth = ParseBool(value);
    } else {
        return CControlUI::ApplyAttribute(name, value);
    }
    return true;
}

QColor CLabelUI::CurrentTextColor() const
{
    return m_textColor;
}

void CLabelUI::PaintText(QPainter& painter)
{
    if (m_sText.empty())
        return;
    DrawText(painter, rect().marginsRemoved(m_rcTextPadding), QString::fromStdWString(m_sText), CurrentTextColor());
}

void CLabelUI::DrawText(QPainter& painter, const QRect& rc, const QString& text, const QColor& color) const
{
    // Padding wider than the control leaves nothing to draw in, e.g. 6 + 6 in a width of 10.
    if (rc.isEmpty())
        return;
    const QFont font = GetFont();
    const QFontMetrics metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.setClipRect(rc, Qt::IntersectClip);

    if (!m_bMultiLine) {
        const QString shown = m_bEndEllipsis ? metrics.elidedText(text, Qt::ElideRight, rc.width()) : text;
        painter.drawText(rc, static_cast<int>(m_hAlign | Qt::AlignVCenter | Qt::TextSingleLine), shown);
        painter.restore();
        return;
    }

    // Word wrap from the top.
    const int lineHeight = metrics.lineSpacing();
    // Only whole lines count: a height of 50 with a line height of 16 allows 3. A rectangle lower
    // than one line still gets one, cut off by the clip.
    const QStringList lines = WrapText(text, font, rc.width(), std::max(1, rc.height() / lineHeight), m_bEndEllipsis);
    int y = rc.top();
    for (const QString& line : lines) {
        painter.drawText(QRect(rc.left(), y, rc.width(), lineHeight),
                         static_cast<int>(m_hAlign | Qt::AlignVCenter | Qt::TextSingleLine), line);
        y += lineHeight;
    }
    painter.restore();
}
