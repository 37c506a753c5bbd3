/*
 * Provides the frameless top-level widget around a skinned layout: it paints the shadow, keeps the
 * content widget inside it, and turns mouse input into moving, resizing and maximising. ApplyInfo
 * stores the layout's window data, on which the shadow margin, the resize borders and the caption
 * area depend. LayoutContent has to run whenever the size, the window state or that data changes.
 * Close requests, mapped keys and state changes go to the owner, a plain pointer that may be null
 * after DetachOwner.
 */
#include "ui/framework/skinwindow.h"

#include "ui/framework/compositing.h"
#include "ui/framework/control.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace {

// Relies on Qt numbering letters, digits and function keys consecutively: F5 gives 0x70 + 4 =
// 0x74. A result of 0 means that the key has no mapping, and keyPressEvent then leaves it to Qt.
unsigned VirtualKeyOf(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<unsigned>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<unsigned>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return 0x70u + static_cast<unsigned>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    default:
        return 0;
    }
}

} // namespace

CSkinWindow::CSkinWindow(ISkinWindowOwner* owner, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_pOwner(owner), m_pContent(new QWidget(this)),
      m_bComposited(DesktopComposites())
{
    // Without a compositor the shadow and the cut corners would show black: the window stays square and opaque.
    setAttribute(Qt::WA_TranslucentBackground, m_bComposited);
    // Move events must arrive with no button held too, or the resize cursors would not appear over
    // the borders. The content widget covers the window, so it needs the same setting.
    setMouseTracking(true);
    m_pContent->setObjectName(QStringLiteral("content"));
    m_pContent->setMouseTracking(true);
}

CSkinWindow::~CSkinWindow()
{
    // Destroyed with an owning window: the skinned window learns that it is gone.
    if (m_pOwner) {
        ISkinWindowOwner* owner = m_pOwner;
        // Cleared before the call, so nothing that happens during the callback can reach the owner
        // again.
        m_pOwner = nullptr;
        owner->OnWidgetDestroyed();
    }
}

QWidget* CSkinWindow::Content() const
{
    return m_pContent;
}

void CSkinWindow::ApplyInfo(const SkinWindowInfo& info)
{
    // Stored first, because ShadowMargin and LayoutContent read it.
    m_info = info;
    if (!m_info.minSize.isEmpty()) {
        // The layout's sizes describe the content, so the shadow is added on both sides: 300 x 200
        // with a shadow of 8 becomes 316 x 216.
        const QSize minimum = m_info.minSize + QSize(2 * ShadowMargin(), 2 * ShadowMargin());
        setMinimumSize(minimum.boundedTo(AvailableArea().size()));
    }
    LayoutContent();
}

void CSkinWindow::ResizeContent(const QSize& size)
{
    resize((size + QSize(2 * ShadowMargin(), 2 * ShadowMargin())).boundedTo(AvailableArea().size()));
    // Called directly because resize() sends no immediate resize event when the size stays the
    // same or the window is hidden.
    LayoutContent();
}

QRect CSkinWindow::AvailableArea() const
{
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    // Without any screen nothing limits the window.
    return shown ? shown->availableGeometry() : QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void CSkinWindow::KeepInsideScreen()
{
    const QRect area = AvailableArea();
    QRect frame = frameGeometry();
    // In an area from 0 to 999, a frame 300 wide at 900 moves to 700. The outer max wins when the
    // frame is larger than the area, so its left and top edges stay visible.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

void CSkinWindow::DetachOwner()
{
    // From here on no event reaches the owner, and the destructor does not call it either.
    m_pOwner = nullptr;
}

int CSkinWindow::ShadowMargin() const
{
    // A window that fills the screen has no room for a shadow, so its content takes the whole
    // widget.
    if (!m_bComposited || !m_info.showShadow || isMaximized() || isFullScreen())
        return 0;
    return m_info.shadowSize;
}

void CSkinWindow::LayoutContent()
{
    const int margin = ShadowMargin();
    const QRect area = rect().adjusted(margin, margin, -margin, -margin);
    m_pContent->setGeometry(area);
    if (m_bComposited && !m_info.roundCorner.isEmpty() && !isMaximized()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, area.width(), area.height()), m_info.roundCorner.width(),
                            m_info.roundCorner.height());
        // The mask is in the content's own coordinates, so the path starts at 0,0 whatever the
        // margin.
        m_pContent->setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        m_pContent->clearMask();
    }
    // Only direct children are placed here; nested controls are left to their parents.
    const auto children = m_pContent->findChildren<CControlUI*>(QString(), Qt::FindDirectChildrenOnly);
    for (CControlUI* root : children)
        root->SetPos(QRect(QPoint(0, 0), area.size()));
}

void CSkinWindow::paintEvent(QPaintEvent*)
{
    const int margin = ShadowMargin();
    if (margin <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Rings from the outside in, darker towards the content; sharpness steepens the fall-off.
    const double exponent = 1.0 + (255 - m_info.shadowSharpness) / 64.0;
    for (int i = 0; i < margin; ++i) {
        // t rises from 1/margin at the outer ring to 1 at the content. With margin 4, sharpness
        // 255 (exponent 1) and darkness 200, the alpha goes from 25 to 100.
        const double t = static_cast<double>(i + 1) / margin;
        QColor color = m_info.shadowColor;
        color.setAlpha(static_cast<int>(m_info.shadowDarkness * std::pow(t, exponent) / 2.0));
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        // The half pixel centres the one-pixel pen on whole pixels, so neighbouring rings do not
        // blur into each other.
        const QRectF ring = QRectF(rect()).adjusted(i + 0.5, i + 0.5, -i - 0.5, -i - 0.5);
        const qreal radius = std::max<qreal>(1.0, m_info.roundCorner.width() / 2.0 + (margin - i));
        painter.drawRoundedRect(ring, radius, radius);
    }
}

void CSkinWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutContent();
}

void CSkinWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // The margin and the mask depend on the window state, so the content is placed anew before
        // the owner hears of the change.
        LayoutContent();
        // Minimising also comes through here, so the owner can be told the same value twice in a
        // row.
        if (m_pOwner)
            m_pOwner->OnMaximizedChanged(isMaximized());
    }
}

void CSkinWindow::closeEvent(QCloseEvent* event)
{
    // The window decides itself whether it closes: the request goes through its messages.
    event->ignore();
    if (m_pOwner)
        m_pOwner->OnCloseRequested();
}

void CSkinWindow::keyPressEvent(QKeyEvent* event)
{
    const unsigned vk = VirtualKeyOf(event->key());
    // A key pressed with Alt is a system key, which the window's key-down handling never sees.
    if (!m_pOwner || vk == 0 || (event->modifiers() & Qt::AltModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    m_pOwner->OnKeyDown(vk);
}

// Takes a position relative to the content. A corner yields two edges at once. Positions in the
// shadow are negative or beyond the content's size and count as edges too, so the shadow can be
// grabbed for resizing.
Qt::Edges CSkinWindow::EdgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    const QMargins box = m_info.sizeBox;
    if (box.isNull() || isMaximized() || isFullScreen())
        return edges;
    const QSize size = m_pContent->size();
    if (pos.x() < box.left())
        edges |= Qt::LeftEdge;
    // With a content width of 400 and a right border of 5, this starts at x = 395.
    if (pos.x() >= size.width() - box.right())
        edges |= Qt::RightEdge;
    if (pos.y() < box.top())
        edges |= Qt::TopEdge;
    if (pos.y() >= size.height() - box.bottom())
        edges |= Qt::BottomEdge;
    return edges;
}

bool CSkinWindow::InCaption(const QPoint& pos) const
{
    // The rectangle holds four written numbers, not real corners: right is a distance from the
    // content's right edge, while bottom is a y position. 0,0,60,30 on a width of 400 covers x 0
    // to 339 and y 0 to 29.
    const QRect& caption = m_info.caption;
    return pos.x() >= caption.left() && pos.x() < m_pContent->width() - caption.right() && pos.y() >= caption.top() &&
           pos.y() < caption.bottom();
}

void CSkinWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = m_pContent->mapFrom(this, event->position().toPoint());
    // Edges are tested before the caption, since the two areas can overlap at the top. If the
    // system refuses the resize, the press can still start a move.
    const Qt::Edges edges = EdgesAt(pos);
    if (edges && windowHandle() && windowHandle()->startSystemResize(edges))
        return;
    if (!InCaption(pos))
        return;
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Platforms without a window manager's move (offscreen, bare X servers): follow the pointer ourselves.
    m_bDragging = true;
    // Keeping the pointer's distance from the frame's corner stops the window from jumping to the
    // pointer on the first move.
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CSkinWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bDragging) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        return;
    }
    const Qt::Edges edges = EdgesAt(m_pContent->mapFrom(this, event->position().toPoint()));
    // Corners come first, because the single-edge tests below would match them as well.
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

void CSkinWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of any button ends a drag.
    m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CSkinWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only resizable windows maximise from their caption, as desktop users expect.
    const QPoint pos = m_pContent->mapFrom(this, event->position().toPoint());
    if (event->button() == Qt::LeftButton && !m_info.sizeBox.isNull() && InCaption(pos)) {
        // The same double click toggles back to the normal size.
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
