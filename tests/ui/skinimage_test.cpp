/*
 * Draws a small generated strip through DrawSkinImage and checks single pixels of the result.
 * StripPng makes the image, MakeZip packs it into an archive that replaces the skin, and Draw
 * paints one image description onto a clear canvas. Each frame area has its own colour, so a
 * pixel's colour tells which part of the source landed there.
 */
#include "ui/framework/skinimage.h"

#include "tests/ui/uitesthelpers.h"
#include "ui/framework/skinarchive.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Two 9 x 9 frames side by side. First frame: 3-pixel red corners, green edges, blue middle.
// Second frame: all yellow.
QByteArray StripPng()
{
    QImage image(18, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool edgeX = x < 3 || x >= 6;
            const bool edgeY = y < 3 || y >= 6;
            image.setPixelColor(x, y, edgeX && edgeY ? Qt::red : (edgeX || edgeY ? Qt::green : Qt::blue));
            image.setPixelColor(x + 9, y, Qt::yellow);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QImage Draw(const QString& image, QSize size = QSize(30, 30))
{
    QImage canvas(size, QImage::Format_ARGB32);
    // Starting from transparent lets a test read alpha 0 as "nothing was drawn here".
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    DrawSkinImage(painter, QRect(QPoint(0, 0), size), image);
    return canvas;
}

} // namespace

TEST(SkinImage, SourceCornerAndDestPlaceTheFrame)
{
    PackedSkinGuard restore;
    // From here the skin holds this one image, so img/missing.png at the end can't be found.
    ASSERT_TRUE(LoadSkinFromData(MakeZip({{QStringLiteral("img/strip.png"), StripPng()}})));

    // The corners keep their 3 pixels, so on the 30 pixel canvas the middle 3 source pixels
    // stretch over 24, from 3 to 26. The rows probe both sides of those lines.
    const QImage nine = Draw(QStringLiteral("file='img/strip.png' source='0,0,9,9' corner='3,3,3,3'"));
    const struct
    {
        const char* row;
        QPoint at;
        QColor colour;
    } rows[] = {
        {"top-left corner kept", QPoint(1, 1), Qt::red},
        {"bottom-right corner kept", QPoint(28, 28), Qt::red},
        {"corner ends at its width", QPoint(3, 1), Qt::green},
        {"top edge stretched", QPoint(15, 1), Qt::green},
        {"left edge stretched", QPoint(1, 15), Qt::green},
        {"middle stretched", QPoint(15, 15), Qt::blue},
        {"middle reaches the corner line", QPoint(26, 26), Qt::blue},
    };
    for (const auto& row : rows)
        EXPECT_EQ(nine.pixelColor(row.at), row.colour) << row.row;

    const QImage second = Draw(QStringLiteral("file='img/strip.png' source='9,0,18,9'"));
    EXPECT_EQ(second.pixelColor(15, 15), QColor(Qt::yellow)) << "source picks the second frame";

    // The last two dest numbers are the right and bottom edge, not a size: a 20 x 20 area from
    // (10, 10) would also colour (25, 25).
    const QImage placed = Draw(QStringLiteral("file='img/strip.png' source='9,0,18,9' dest='10,10,20,20'"));
    EXPECT_EQ(placed.pixelColor(15, 15), QColor(Qt::yellow));
    EXPECT_EQ(placed.pixelColor(5, 5).alpha(), 0) << "nothing outside dest";
    EXPECT_EQ(placed.pixelColor(25, 25).alpha(), 0);

    // A dest reaching past the control is cut at its edge: the visible part keeps the full scale.
    const QImage cut = Draw(QStringLiteral("file='img/strip.png' source='0,0,9,9' dest='15,0,45,30'"));
    EXPECT_EQ(cut.pixelColor(16, 1), QColor(Qt::red));
    // Nine source pixels spread over 30, so x = 29 is 14 pixels into dest and falls in source
    // column 4, which is blue in the middle row. Squeezed into the visible 15 pixels it would show
    // column 8, which is green.
    EXPECT_EQ(cut.pixelColor(29, 15), QColor(Qt::blue)) << "the middle, not the squeezed right edge";

    // The 18 x 9 strip is doubled here, so (30, 9) shows source pixel (15, 4), inside the second
    // frame.
    const QImage plain = Draw(QStringLiteral("img/strip.png"), QSize(36, 18));
    EXPECT_EQ(plain.pixelColor(1, 1), QColor(Qt::red)) << "a bare file name draws the whole image";
    EXPECT_EQ(plain.pixelColor(30, 9), QColor(Qt::yellow));

    EXPECT_EQ(Draw(QStringLiteral("file='img/missing.png'")).pixelColor(15, 15).alpha(), 0);
}
