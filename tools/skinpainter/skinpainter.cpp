// Draws the images of the skin (skin/img/*.png) and the program icon (skin/icon/vlbrowser.png) to the
// sizes and state frames that the layouts cut from them, and the desktop's icon theme sizes of the same icon.
// Usage: vl_skinpainter <skin directory>
//        vl_skinpainter --icons <hicolor directory> <icon name>   (writes <size>x<size>/apps/<icon name>.png)
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

// Shared palette. The login background and the program icon write their gradient colours out in
// full, so a new kBlue here does not reach those gradients.
const QColor kBlue(0x2F, 0x80, 0xED);
const QColor kBlueHot(0x4A, 0x93, 0xF0);
const QColor kBluePushed(0x1F, 0x6A, 0xD0);
const QColor kBlueDisabled(0xA9, 0xC6, 0xEE);
const QColor kGlyph(0x5F, 0x6B, 0x77);
const QColor kFieldBorder(0xD5, 0xDC, 0xE3);
const QColor kFieldBorderHot(0x9D, 0xB7, 0xCF);
const QColor kFieldInside(0xF7, 0xF7, 0xF7);
const QColor kCaption(0x66, 0x70, 0x7A);

// The size is set in pixels, not points, so that a caption takes the same room in the image
// whatever the screen's resolution. Where this font is not installed, Qt substitutes another and
// the captions change their look.
QFont Cjk(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The fill is needed: QImage leaves the pixels of a new image uninitialised, and what a painter
// does not cover would show as noise instead of transparency.
QImage Blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The directory of path must exist already, as QImage::save() does not create one. The format is
// named, so the file's suffix plays no part in it.
bool Save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// One strip of frames side by side, each drawn by paint(painter, frame rectangle, state index).
QImage Strip(int frameWidth, int height, int frames, const std::function<void(QPainter&, QRectF, int)>& paint)
{
    // The frames lie edge to edge without a gap: three frames of 26 pixels make a strip 78 wide,
    // with frame 2 starting at x = 52.
    QImage image = Blank(frameWidth * frames, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // One painter serves all the frames and nothing is reset or clipped between them. Each paint
    // function must therefore set the pen and brush it needs, add frame.left() to its x values and
    // keep inside its frame, or it marks the neighbour. The top is 0, so y values need no offset.
    for (int i = 0; i < frames; ++i)
        paint(painter, QRectF(i * frameWidth, 0, frameWidth, height), i);
    return image;
}

// half is measured to the line ends, and the round caps add half the pen width: with half 4 and
// width 1.6 the cross reaches 4.8 pixels from its centre each way. The painter keeps this pen
// afterwards.
void Cross(QPainter& painter, QPointF centre, qreal half, const QColor& color, qreal width)
{
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

// Title-bar buttons: 26-pixel frames (normal, hot, pushed) on a 28-pixel strip.
QImage TitleButton(const std::function<void(QPainter&, QPointF, QColor)>& glyph, const QColor& hotBack,
                   const QColor& pushedBack, bool whiteWhenHot)
{
    return Strip(26, 28, 3, [&](QPainter& p, QRectF frame, int state) {
        // One transparent column stays free on either side, so the backgrounds of neighbouring
        // frames never touch. In frame 0 the box runs from 1 to 25 and its centre, where the glyph
        // goes, is (13, 13).
        const QRectF box(frame.left() + 1, 1, 24, 24);
        // The normal state gets no background, so the title bar shows through around the glyph.
        if (state > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(state == 1 ? hotBack : pushedBack);
            p.drawRoundedRect(box, 3, 3);
        }
        const QColor color = (state > 0 && whiteWhenHot) ? QColor(Qt::white) : kGlyph;
        // A pushed glyph moves down one pixel, from y = 13 to 14, while its background stays where
        // it is.
        glyph(p, box.center() + QPointF(0, state == 2 ? 1 : 0), color);
    });
}

QImage CloseButton()
{
    // The same strip is cut in 26-pixel frames (title bars) and 18-pixel frames (update window): the
    // normal glyph sits a little left so that both cuts of the first frame hold it whole.
    QImage image = Blank(78, 28);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // With its round caps this cross covers 6.2 to 15.8 in x, which lies inside a cut of 18 pixels
    // as well as one of 26.
    Cross(p, QPointF(11, 11), 4, kGlyph, 1.6);
    const QColor red(0xE8, 0x11, 0x23);
    const QColor darkRed(0xB5, 0x0D, 0x1B);
    // Starts at 1 because the normal frame is already drawn above; the boxes begin at x = 27 and x
    // = 53.
    for (int state = 1; state < 3; ++state) {
        // The pushed box is two pixels taller, which moves its centre from y = 13 to 14. The cross
        // is drawn at that centre and so drops by one pixel without an offset of its own.
        const QRectF box(26 * state + 1, 1, 24, state == 2 ? 26 : 24);
        p.setPen(Qt::NoPen);
        p.setBrush(state == 1 ? red : darkRed);
        p.drawRoundedRect(box, 3, 3);
        Cross(p, box.center(), 4, Qt::white, 1.6);
    }
    return image;
}

QImage RefreshButton()
{
    return Strip(26, 28, 3, [](QPainter& p, QRectF frame, int state) {
        if (state > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(state == 1 ? kBlue : kBluePushed);
            p.drawRoundedRect(frame.adjusted(0, 1, 0, state == 2 ? 1 : -1), 3, 3);
        }
        const QColor color = state > 0 ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80);
        const QPointF centre(frame.left() + 12, 13);
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Without this the brush of the hot or pushed background would still be set, and
        // drawPath() below would fill the open arrow head with it.
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 40 to 320 degrees and leaves a gap of 80 degrees on the right, at whose
        // upper end the arrow head sits.
        p.drawArc(QRectF(centre.x() - 5, centre.y() - 5, 10, 10), 40 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(centre + QPointF(5.5, -6));
        head.lineTo(centre + QPointF(5.5, -1.5));
        head.lineTo(centre + QPointF(1, -1.5));
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(head);
    });
}

// Dialog buttons with their caption drawn in: 60 x 28 frames normal, hot, pushed, disabled.
QImage DialogButton(const QString& caption, bool primary)
{
    return Strip(60, 28, 4, [&](QPainter& p, QRectF frame, int state) {
        // A one-pixel pen is centred on its path. Moved in by half a pixel, the border covers
        // whole pixels; on the frame's edge it would be blurred and half of it would fall into the
        // next frame.
        const QRectF box = frame.adjusted(0.5, 0.5, -0.5, -0.5);
        QColor back;
        QColor border;
        QColor text;
        if (primary) {
            // The order of the colours is the order of the frames: normal, hot, pushed, disabled.
            // The state index picks from the array directly, so a strip with more frames needs
            // more entries.
            const QColor backs[4] = {kBlue, kBlueHot, kBluePushed, kBlueDisabled};
            back = backs[state];
            // Derived from the background of the same state, so the border stays a little darker
            // than the fill in all four frames.
            border = back.darker(110);
            text = Qt::white;
        } else {
            const QColor backs[4] = {Qt::white, QColor(0xF0, 0xF5, 0xFA), QColor(0xE1, 0xE9, 0xF1),
                                     QColor(0xF4, 0xF4, 0xF4)};
            back = backs[state];
            border = state == 3 ? QColor(0xE0, 0xE0, 0xE0) : QColor(0xC8, 0xD2, 0xD7);
            text = state == 3 ? QColor(0xB0, 0xB0, 0xB0) : QColor(0x33, 0x33, 0x33);
        }
        p.setPen(QPen(border, 1));
        p.setBrush(back);
        p.drawRoundedRect(box, 3, 3);
        p.setFont(Cjk(13));
        p.setPen(text);
        // Only the caption moves down when pushed; the box keeps its place.
        p.drawText(frame.translated(0, state == 2 ? 1 : 0), Qt::AlignCenter, caption);
    });
}

// Message box watermarks: the box stretches the cut 0,20,80,100 to 270 x 105 and shows its left part, so
// the symbol is drawn narrow here to come out round there.
QImage MessageIcon(const QColor& color, const std::function<void(QPainter&, QRectF)>& symbol)
{
    QImage image = Blank(80, 100);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The cut is 80 x 80 pixels, so the box widens it by 270 / 80 = 3.375 and heightens it by 105
    // / 80 = 1.3125. This ellipse of 22 x 58 comes out at about 74 x 76, nearly a circle. It
    // starts at y = 33, below the 20 rows that the cut leaves out.
    const QRectF disc(9, 33, 22, 58);
    QColor fill = color;
    fill.setAlpha(40);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(disc);
    QColor ink = color;
    ink.setAlpha(95);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The symbol is called with no pen and the ink as the brush. One made of filled shapes can
    // draw at once; one made of lines has to set a pen, and can take its colour from the brush.
    symbol(p, disc);
    return image;
}

// Login fields: 90 x 32 frames (normal, hot, focused, disabled); the left 75 pixels stay unscaled and
// carry the caption, the rest stretches to the field's width.
QImage LoginField(const QString& caption)
{
    return Strip(90, 32, 4, [&](QPainter& p, QRectF frame, int state) {
        // Both arrays follow the frame order, normal, hot, focused, disabled, and are read by the
        // state index.
        const QColor borders[4] = {kFieldBorder, kFieldBorderHot, kBlue, QColor(0xE6, 0xE6, 0xE6)};
        const QColor captions[4] = {kCaption, kCaption, kBlue, QColor(0xB0, 0xB0, 0xB0)};
        p.setPen(QPen(borders[state], 1));
        p.setBrush(state == 3 ? QColor(0xF0, 0xF0, 0xF0) : kFieldInside);
        p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setFont(Cjk(12));
        p.setPen(captions[state]);
        // The text area ends at x = 68 and the divider stands at 70.5, both within the 75 unscaled
        // pixels. Four characters of 12 pixels take 48 of the 58 available; a longer caption would
        // run towards the divider, and past pixel 75 it would be stretched.
        p.drawText(QRectF(frame.left() + 10, 0, 58, 32), Qt::AlignVCenter | Qt::AlignLeft, caption);
        p.setPen(QPen(state == 2 ? kBlueDisabled : QColor(0xE1, 0xE5, 0xEA), 1));
        p.drawLine(QPointF(frame.left() + 70.5, 9), QPointF(frame.left() + 70.5, 23));
    });
}

QImage LoginBackground()
{
    // Not made with Blank(): the opaque gradient below covers every pixel, so the uninitialised
    // memory is overwritten before anything is blended onto it.
    QImage image(700, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient sky(0, 0, 700, 400);
    sky.setColorAt(0.0, QColor(0x1D, 0x5F, 0xC8));
    sky.setColorAt(0.55, QColor(0x2F, 0x80, 0xED));
    sky.setColorAt(1.0, QColor(0x5B, 0xB4, 0xF5));
    p.fillRect(image.rect(), sky);

    // Soft rings and waves behind the brand.
    for (int i = 0; i < 5; ++i) {
        // Each ring is fainter than the one inside it: the alpha falls from 22 to 10 while the
        // radius grows from 120 to 304. The outer rings run past the image and are cut at its
        // edge.
        p.setPen(QPen(QColor(255, 255, 255, 22 - i * 3), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(120, 330), 120 + i * 46, 120 + i * 46);
    }
    QRadialGradient glow(QPointF(560, 40), 260);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    // The whole image can be filled, because beyond the radius of 260 the gradient goes on with
    // its last colour, which is fully transparent.
    p.fillRect(image.rect(), glow);
    for (int i = 0; i < 3; ++i) {
        QPainterPath wave;
        // The waves start at y = 330, 352 and 374 and are each closed along the bottom edge. They
        // overlap there, so their alphas of 16, 22 and 28 add up and the picture grows lighter
        // towards the bottom.
        const qreal base = 330 + i * 22;
        wave.moveTo(0, base);
        wave.cubicTo(180, base - 60, 360, base + 50, 700, base - 30);
        wave.lineTo(700, 400);
        wave.lineTo(0, 400);
        wave.closeSubpath();
        p.fillPath(wave, QColor(255, 255, 255, 16 + i * 6));
    }

    // Brand mark: a speech bubble with a headset arc, and the product's name.
    const QRectF mark(48, 96, 54, 54);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(mark, 14, 14);
    p.setPen(QPen(kBlue, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The arc spans 20 to 160 degrees, the headset's band over the top. The two rounded bars below
    // are its ear pieces, each 11 pixels in from its side of the mark.
    p.drawArc(mark.adjusted(12, 12, -12, -8), 20 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(mark.left() + 11, mark.top() + 24, 8, 14), 3, 3);
    p.drawRoundedRect(QRectF(mark.right() - 19, mark.top() + 24, 8, 14), 3, 3);

    p.setPen(Qt::white);
    QFont title = Cjk(30, true);
    p.setFont(title);
    p.drawText(QRectF(48, 160, 300, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VelorQuillet"));
    p.setFont(Cjk(17));
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(QRectF(48, 204, 300, 30), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("呼叫中心 · 协同办公"));
    p.setFont(Cjk(12));
    p.setPen(QColor(255, 255, 255, 190));
    // The 18 characters of 12 pixels need about 216 of the 290 pixels and stay on one line; a
    // longer text would wrap within the 40 pixels of height.
    p.drawText(QRectF(48, 236, 290, 40), Qt::AlignLeft | Qt::TextWordWrap,
               QString::fromUtf8("一个窗口完成外呼、通话记录与业务办理"));
    return image;
}

QImage LoginButton()
{
    // No caption is drawn in, unlike DialogButton(). The fill reaches the frame's edges, so only
    // the rounded corners are transparent.
    return Strip(20, 20, 4, [](QPainter& p, QRectF frame, int state) {
        const QColor backs[4] = {kBlue, kBlueHot, kBluePushed, kBlueDisabled};
        p.setPen(Qt::NoPen);
        p.setBrush(backs[state]);
        p.drawRoundedRect(frame, 3, 3);
    });
}

QImage LoginCheck()
{
    // The frames are unchecked, hot and checked; there is no hot look for the checked box.
    return Strip(12, 12, 3, [](QPainter& p, QRectF frame, int state) {
        const QRectF box = frame.adjusted(0.5, 0.5, -0.5, -0.5);
        if (state == 2) {
            p.setPen(QPen(kBlue, 1));
            p.setBrush(kBlue);
            p.drawRoundedRect(box, 2, 2);
            QPainterPath tick;
            tick.moveTo(frame.left() + 2.6, 6.2);
            tick.lineTo(frame.left() + 5.0, 8.6);
            tick.lineTo(frame.left() + 9.4, 3.6);
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
            // The checked frame is complete here; going on would paint the white box over the
            // tick.
            return;
        }
        p.setPen(QPen(state == 1 ? kBlue : QColor(0xB8, 0xC2, 0xCC), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 2, 2);
    });
}

QImage LoginClose()
{
    return Strip(22, 22, 3, [](QPainter& p, QRectF frame, int state) {
        if (state > 0) {
            p.setPen(Qt::NoPen);
            // Translucent white rather than a fixed colour, so the disc lightens whatever picture
            // lies under the button. Pushed is the stronger of the two.
            p.setBrush(QColor(255, 255, 255, state == 1 ? 60 : 95));
            p.drawEllipse(frame.adjusted(1, 1, -1, -1));
        }
        Cross(p, frame.center(), 4.5, QColor(255, 255, 255, 230), 1.6);
    });
}

QImage ProgressStrip()
{
    // Frame 0 is the empty track and frame 1 the filled part.
    return Strip(20, 18, 2, [](QPainter& p, QRectF frame, int state) {
        if (state == 0) {
            p.setPen(QPen(QColor(0xDD, 0xE3, 0xE9), 1));
            p.setBrush(QColor(0xEE, 0xF2, 0xF6));
        } else {
            QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
            fill.setColorAt(0, kBlueHot);
            fill.setColorAt(1, kBluePushed);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
        }
        // Both frames use the same rectangle, but only the track has a pen. Its border reaches the
        // frame's edge, while the fill ends half a pixel inside it.
        p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    });
}

QImage Triangle()
{
    QImage image = Blank(8, 5);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(8, 0);
    path.lineTo(4, 5);
    path.closeSubpath();
    p.fillPath(path, QColor(0x8A, 0x94, 0x9E));
    return image;
}

// Drawn on a 128-pixel grid and scaled, so every size is the same artwork.
QImage AppIcon(int size)
{
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Everything after this, gradient and pen widths included, is in units of the 128 grid. At
    // size 16 the factor is 0.125 and the arc's pen of 10 becomes 1.25 pixels. The divisor must
    // stay a floating-point number: as integers 16 / 128 would be 0.
    p.scale(size / 128.0, size / 128.0);
    QLinearGradient back(0, 0, 128, 128);
    back.setColorAt(0, QColor(0x1D, 0x5F, 0xC8));
    back.setColorAt(1, QColor(0x5B, 0xB4, 0xF5));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(30, 28, 68, 68), 20 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(26, 58, 18, 32), 7, 7);
    p.drawRoundedRect(QRectF(84, 58, 18, 32), 7, 7);
    return image;
}

// The sizes of the hicolor theme that desktops look up for a launcher, a panel and a store page.
bool DrawThemeIcons(const QDir& hicolor, const QString& name)
{
    bool ok = true;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // arg() replaces both places of %1 at once, so 16 gives 16x16/apps.
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        // The && stops at the first failure: later sizes are neither drawn nor written, while
        // those already written stay. mkpath() also succeeds when the folder exists.
        ok = ok && hicolor.mkpath(folder) && Save(AppIcon(size), hicolor.filePath(folder + "/" + name + ".png"));
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come first. Drawing text needs the application object, and its constructor takes Qt's
    // own options, such as -platform, out of argc and argv, so the counts checked below are those
    // of the remaining arguments.
    QGuiApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--icons")
        return DrawThemeIcons(QDir(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <skin directory> | --icons <hicolor directory> <icon name>\n", argv[0]);
        // The exit code 2 stands for a wrong call, 1 for an image that could not be written.
        return 2;
    }
    const QDir skin(QString::fromLocal8Bit(argv[1]));
    // The results are not looked at: if a folder cannot be made, the saves into it fail and set
    // the exit code.
    skin.mkpath(QStringLiteral("img"));
    skin.mkpath(QStringLiteral("icon"));
    const auto img = [&](const char* name) { return skin.filePath(QStringLiteral("img/") + QLatin1String(name)); };

    const QColor titleHot(0xC5, 0xD3, 0xDE);
    const QColor titlePushed(0xB1, 0xC2, 0xD0);
    bool ok = true;
    // &= evaluates its right side even when ok is already false, so one failed image does not keep
    // the others from being written, unlike the && in DrawThemeIcons().
    ok &= Save(LoginBackground(), img("bg_login.png"));
    ok &= Save(CloseButton(), img("btn_close.png"));
    ok &= Save(TitleButton(
                   [](QPainter& p, QPointF c, QColor color) {
                       p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
                       p.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
                   },
                   titleHot, titlePushed, false),
               img("btn_min.png"));
    ok &= Save(TitleButton(
                   [](QPainter& p, QPointF c, QColor color) {
                       p.setPen(QPen(color, 1.4));
                       p.setBrush(Qt::NoBrush);
                       p.drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
                   },
                   titleHot, titlePushed, false),
               img("btn_max.png"));
    ok &= Save(TitleButton(
                   [](QPainter& p, QPointF c, QColor color) {
                       p.setPen(QPen(color, 1.4));
                       p.setBrush(Qt::NoBrush);
                       p.drawRect(QRectF(c.x() - 5, c.y() - 3, 8, 8));
                       // The visible part of the window behind: the line starts on the top edge of
                       // the front square (y = -3), goes around above and to the right of it, and
                       // ends on its right edge (x = 3).
                       p.drawPolyline(QPolygonF({c + QPointF(-3, -3), c + QPointF(-3, -5), c + QPointF(5, -5),
                                                 c + QPointF(5, 3), c + QPointF(3, 3)}));
                   },
                   titleHot, titlePushed, false),
               img("btn_restor.png"));
    ok &= Save(RefreshButton(), img("btn_refresh.png"));
    ok &= Save(DialogButton(QString::fromUtf8("确定"), true), img("btn_yes.png"));
    ok &= Save(DialogButton(QString::fromUtf8("取消"), false), img("btn_no.png"));
    ok &= Save(MessageIcon(QColor(0xF5, 0x6C, 0x6C),
                           [](QPainter& p, QRectF d) {
                               // The brush holds the translucent ink that MessageIcon() set, so
                               // the strokes get the same colour and alpha. They reach 4 across
                               // but 12 down, since the box stretches the width far more than the
                               // height.
                               p.setPen(QPen(p.brush().color(), 3.2, Qt::SolidLine, Qt::RoundCap));
                               p.drawLine(d.center() + QPointF(-4, -12), d.center() + QPointF(4, 12));
                               p.drawLine(d.center() + QPointF(-4, 12), d.center() + QPointF(4, -12));
                           }),
               img("icon_mb_error.png"));
    ok &= Save(MessageIcon(kBlue,
                           [](QPainter& p, QRectF d) {
                               // A dot above a bar makes the letter i; the warning below has the
                               // bar above the dot. Both are narrow for the same reason as the
                               // disc.
                               p.drawEllipse(QRectF(d.center().x() - 1.8, d.top() + 12, 3.6, 7));
                               p.drawRoundedRect(QRectF(d.center().x() - 1.6, d.top() + 24, 3.2, 22), 1.5, 1.5);
                           }),
               img("icon_mb_tip.png"));
    ok &= Save(MessageIcon(QColor(0xF5, 0xA6, 0x23),
                           [](QPainter& p, QRectF d) {
                               p.drawRoundedRect(QRectF(d.center().x() - 1.6, d.top() + 10, 3.2, 24), 1.5, 1.5);
                               p.drawEllipse(QRectF(d.center().x() - 1.8, d.top() + 39, 3.6, 7));
                           }),
               img("icon_mb_warning.png"));
    ok &= Save(Triangle(), img("icon_sanjiao.png"));
    ok &= Save(ProgressStrip(), img("icon_update_progress.png"));
    ok &= Save(LoginButton(), img("login_btn.png"));
    ok &= Save(LoginCheck(), img("login_check.png"));
    ok &= Save(LoginClose(), img("login_close.png"));
    ok &= Save(LoginField(QString::fromUtf8("用户密码")), img("login_password.png"));
    ok &= Save(LoginField(QString::fromUtf8("企业编号")), img("login_sid.png"));
    ok &= Save(LoginField(QString::fromUtf8("用户名称")), img("login_uname.png"));
    // At 128 one grid unit is exactly one pixel.
    ok &= Save(AppIcon(128), skin.filePath(QStringLiteral("icon/vlbrowser.png")));
    return ok ? 0 : 1;
}
