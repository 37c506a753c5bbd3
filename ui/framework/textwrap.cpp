/*
 * Lets QTextLayout find the break positions and copies each laid-out line out of the text as its
 * own trimmed string. The layout is never drawn.
 */
#include "ui/framework/textwrap.h"

#include <QFontMetrics>
#include <QTextLayout>

QStringList WrapText(const QString& text, const QFont& font, int width, int maxLines, bool endEllipsis)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    bool leftOver = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // One line beyond the limit is created just to learn whether text remains. With maxLines
        // 2, a valid third line sets leftOver while lastStart still marks the second, from which
        // the ellipsis version is rebuilt.
        if (lines.size() == maxLines) {
            leftOver = true;
            break;
        }
        lastStart = line.textStart();
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (leftOver && endEllipsis)
        lines.back() = QFontMetrics(font).elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
    return lines;
}
