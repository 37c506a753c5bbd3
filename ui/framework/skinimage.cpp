/*
 * Draws skin images from a small description string. DrawSkinImage parses the string, fetches the
 * pixmap from the skin archive, settles the source and target rectangles and then either stretches
 * the image in one piece or cuts it into nine.
 */
#include "ui/framework/skinimage.h"

#include "ui/framework/skinarchive.h"
#include "ui/framework/uiparse.h"

#include <QPainter>
#include <QRegularExpression>

namespace {

// An empty source stands for the whole image, an empty dest for the whole control, and a null
// corner for plain stretching.
struct ImageSpec
{
    QString file;
    QRect source;
    QMargins corner;
    QRect dest;
};

ImageSpec ParseImageSpec(const QString& image)
{
    ImageSpec spec;
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*'([^']*)'"));
    auto it = pair.globalMatch(image);
    // A string without any key='value' pair is taken as a bare file name.
    if (!it.hasNext()) {
        spec.file = image.trimmed();
        return spec;
    }
    // Unknown keys are skipped, and a repeated key keeps its last value.
    while (it.hasNext()) {
        const auto m = it.next();
        const QString key = m.captured(1).toLower();
        const QString value = m.captured(2);
        if (key == QLatin1String("file"))
            spec.file = value;
        else if (key == QLatin1String("source"))
            spec.source = ParseRect(value);
        else if (key == QLatin1String("corner"))
            spec.corner = ParseMargins(value);
        else if (key == QLatin1String("dest"))
            spec.dest = ParseRect(value);
    }
    return spec;
}

// Nine pieces: the corners keep their size, edges stretch along one axis, the middle along both.
void DrawNineSlice(QPainter& painter, const QPixmap& pixmap, const QRect& src, const QRect& dst, QMargins corner)
{
    // Opposite corners may not overlap in source or target. The left and top ones take their size
    // first: with 8 and 8 in a width of 10, left stays 8 and right shrinks to 2.
    corner.setLeft(std::min(corner.left(), std::min(src.width(), dst.width())));
    corner.setRight(std::min(corner.right(), std::min(src.width(), dst.width()) - corner.left()));
    corner.setTop(std::min(corner.top(), std::min(src.height(), dst.height())));
    corner.setBottom(std::min(corner.bottom(), std::min(src.height(), dst.height()) - corner.top()));

    // Four cut positions bound three pieces per axis. QRect's right() and bottom() are inclusive,
    // hence the + 1: left 0, width 20 and corners of 5 give 0, 5, 15, 20.
    const int sx[4] = {src.left(), src.left() + corner.left(), src.right() + 1 - corner.right(), src.right() + 1};
    const int sy[4] = {src.top(), src.top() + corner.top(), src.bottom() + 1 - corner.bottom(), src.bottom() + 1};
    const int dx[4] = {dst.left(), dst.left() + corner.left(), dst.right() + 1 - corner.right(), dst.right() + 1};
    const int dy[4] = {dst.top(), dst.top() + corner.top(), dst.bottom() + 1 - corner.bottom(), dst.bottom() + 1};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRect s(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
            const QRect d(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
            // Zero corners or a fully used-up middle make empty pieces, which are skipped.
            if (s.isValid() && d.isValid() && !s.isEmpty() && !d.isEmpty())
                painter.drawPixmap(d, pixmap, s);
        }
    }
}

} // namespace

bool DrawSkinImage(QPainter& painter, const QRect& rc, const QString& image, const QString& extraDest)
{
    if (image.isEmpty())
        return false;
    ImageSpec spec = ParseImageSpec(image);
    if (!extraDest.isEmpty())
        spec.dest = ParseImageSpec(extraDest).dest;
    const QPixmap pixmap = LoadSkinImage(spec.file);
    // False lets a caller fall back to another image.
    if (pixmap.isNull())
        return false;

    QRect src = spec.source.isValid() && !spec.source.isEmpty() ? spec.source : pixmap.rect();
    // Keeps a source that reaches past the image within its pixels.
    src = src.intersected(pixmap.rect());
    if (src.isEmpty())
        return false;
    QRect dst = rc;
    if (spec.dest.isValid() && !spec.dest.isEmpty())
        dst = spec.dest.translated(rc.topLeft());
    // The image exists but lies wholly outside the control, so this counts as drawn and no
    // fallback is tried.
    if (!dst.intersects(rc))
        return true;

    // A dest that reaches past the control is cut off at its edge, not squeezed into it.
    painter.save();
    painter.setClipRect(rc, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (spec.corner.isNull())
        painter.drawPixmap(dst, pixmap, src);
    else
        DrawNineSlice(painter, pixmap, src, dst, spec.corner);
    painter.restore();
    return true;
}
