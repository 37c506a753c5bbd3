/*
 * Turns mouse clicks, the Space key and calls of Click into one activation, and chooses image and
 * text colour from the button's state. Two flags carry the mouse state: m_bHot follows the
 * pointer, m_bPushed remembers a left press that began here, and the pushed look needs both. The
 * painting overrides read these flags, so the handlers that change them ask for a repaint.
 */
#include "ui/framework/button.h"

#include "ui/framework/uiparse.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

bool IsTitleBarButton(const QString& name)
{
    return name == QLatin1String("closebtn") || name == QLatin1String("minbtn") || name == QLatin1String("maxbtn") ||
           name == QLatin1String("restorebtn");
}

} // namespace

CButtonUI::CButtonUI(QWidget* parent) : CLabelUI(parent)
{
    // Move events are needed without a held button as well, to keep m_bHot current.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    // Button texts are centred unless the layout says otherwise.
    CLabelUI::ApplyAttribute(QStringLiteral("align"), QStringLiteral("center"));
}

std::wstring CButtonUI::GetClass() const
{
    return L"Button";
}

bool CButtonUI::IsHot() const
{
    return m_bHot;
}

bool CButtonUI::IsPushed() const
{
    return m_bPushed;
}

void CButtonUI::Click()
{
    if (IsEnabled())
        Activate();
}

bool CButtonUI::ApplyAttribute(const QString& name, const QString& value)
{
    // Stands apart from the chain below because the name must still reach the base class.
    if (name == QLatin1String("name"))
        setFocusPolicy(IsTitleBarButton(value) ? Qt::NoFocus : Qt::TabFocus);
    if (name == QLatin1String("normalimage"))
        m_sNormalImage = value;
    else if (name == QLatin1String("hotimage"))
        m_sHotImage = value;
    else if (name == QLatin1String("pushedimage"))
        m_sPushedImage = value;
    else if (name == QLatin1String("disabledimage"))
        m_sDisabledImage = value;
    else if (name == QLatin1String("hottextcolor"))
        m_hotTextColor = ParseColor(value);
    else if (name == QLatin1String("pushedtextcolor"))
        m_pushedTextColor = ParseColor(value);
    else
        return CLabelUI::ApplyAttribute(name, value);
    return true;
}

void CButtonUI::PaintStatusImage(QPainter& painter)
{
    // A state whose image is not drawn falls through to the next: pushed to hot, hot to normal,
    // disabled straight to normal.
    if (!IsEnabled() && DrawImage(painter, m_sDisabledImage))
        return;
    if (IsEnabled() && m_bPushed && m_bHot && DrawImage(painter, m_sPushedImage))
        return;
    if (IsEnabled() && m_bHot && DrawImage(painter, m_sHotImage))
        return;
    DrawImage(painter, m_sNormalImage);
}

void CButtonUI::PaintBorder(QPainter& painter)
{
    CLabelUI::PaintBorder(painter);
    if (!m_bKeyFocus)
        return;
    // The label's colour is taken, not this class's override, so the frame does not change colour
    // with the pointer.
    const QColor colour = CLabelUI::CurrentTextColor();
    QPen pen(colour.isValid() ? colour : QColor(0x33, 0x33, 0x33));
    pen.setStyle(Qt::DotLine);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than its rectangle each way: for a button 80 wide
    // the rectangle is 79, and the line stays inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.restore();
}

QColor CButtonUI::CurrentTextColor() const
{
    if (IsEnabled() && m_bPushed && m_bHot && m_pushedTextColor.isValid())
        return m_pushedTextColor;
    if (IsEnabled() && m_bHot && m_hotTextColor.isValid())
        return m_hotTextColor;
    return CLabelUI::CurrentTextColor();
}

void CButtonUI::Activate()
{
    SendNotify(L"click");
}

void CButtonUI::enterEvent(QEnterEvent*)
{
    m_bHot = true;
    update();
}

void CButtonUI::leaveEvent(QEvent*)
{
    m_bHot = false;
    update();
}

void CButtonUI::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_bPushed = true;
    m_bHot = true;
    update();
}

void CButtonUI::mouseMoveEvent(QMouseEvent* event)
{
    // While the button is held Qt keeps sending moves from outside it, so dragging off drops the
    // pushed look and dragging back restores it.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != m_bHot) {
        m_bHot = inside;
        update();
    }
}

void CButtonUI::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_bPushed) {
        event->ignore();
        return;
    }
    // Cleared before Activate, since a "click" handler may open a modal window and the button must
    // not look held meanwhile. Nothing here touches the button after Activate.
    m_bPushed = false;
    const bool inside = rect().contains(event->position().toPoint());
    update();
    if (inside && IsEnabled())
        Activate();
}

void CButtonUI::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is left out so that holding Space clicks once.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()) {
        Click();
        return;
    }
    // Enter and every other key go on to the window.
    CLabelUI::keyPressEvent(event);
}

void CButtonUI::focusInEvent(QFocusEvent* event)
{
    CLabelUI::focusInEvent(event);
    // Focus given by code with another reason shows no frame.
    m_bKeyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                  event->reason() == Qt::ShortcutFocusReason;
    update();
}

void CButtonUI::focusOutEvent(QFocusEvent* event)
{
    CLabelUI::focusOutEvent(event);
    m_bKeyFocus = false;
    update();
}
