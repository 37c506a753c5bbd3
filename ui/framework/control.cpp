/*
 * Holds the state that layout elements share and maps it onto a QWidget: attributes are parsed
 * into fields, the parent's layout reads those fields to choose a rectangle, and paintEvent draws
 * from them in layers. Changes of size or visibility reach the parent's Relayout through
 * NeedParentUpdate, while changes of looks only call update(). Until SetManager has supplied a
 * manager, SetAttribute itself starts no relayout and notifications are dropped.
 */
#include "ui/framework/control.h"

#include "ui/framework/paintmanager.h"
#include "ui/framework/skinimage.h"
#include "ui/framework/uiparse.h"

#include <QPainter>
#include <QPainterPath>

CControlUI::CControlUI(QWidget* parent) : QWidget(parent) {}

std::wstring CControlUI::GetClass() const
{
    return L"Control";
}

std::wstring CControlUI::GetName() const
{
    return m_sName;
}

void CControlUI::SetName(const std::wstring& name)
{
    m_sName = name;
    setObjectName(QString::fromStdWString(name));
}

std::wstring CControlUI::GetText() const
{
    return m_sText;
}

void CControlUI::SetText(const std::wstring& text)
{
    m_sText = text;
    update();
}

void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value)
{
    // The name is lower-cased here, so ApplyAttribute only has to compare with lower-case names;
    // the value keeps its case.
    ApplyAttribute(QString::fromStdWString(name).toLower(), QString::fromStdWString(value));
    // Relayout serves attributes that move the children, such as inset, and NeedParentUpdate those
    // that change the room this control takes, such as width. Which kind it was is not tracked, so
    // both run.
    if (m_pManager) {
        Relayout();
        NeedParentUpdate();
    }
    update();
}

// Negative widths and heights become 0, which means not fixed. The visible and text attributes go
// through the virtual setters, so a subclass that overrides these gets the layout's values too.
bool CControlUI::ApplyAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("name"))
        SetName(value.toStdWString());
    else if (name == QLatin1String("width"))
        m_cxFixed = std::max(0, ParseInt(value));
    else if (name == QLatin1String("height"))
        m_cyFixed = std::max(0, ParseInt(value));
    else if (name == QLatin1String("padding"))
        m_rcPadding = ParseMargins(value);
    else if (name == QLatin1String("float"))
        m_bFloat = ParseBool(value);
    else if (name == QLatin1String("pos"))
        m_rcFloatPos = ParseRect(value);
    else if (name == QLatin1String("visible"))
        SetVisible(ParseBool(value));
    else if (name == QLatin1String("bkcolor"))
        m_bkColor = ParseColor(value);
    else if (name == QLatin1String("bkimage"))
        m_sBkImage = value;
    else if (name == QLatin1String("foreimage"))
        m_sForeImage = value;
    else if (name == QLatin1String("bordersize"))
        m_nBorderSize = std::max(0, ParseInt(value));
    else if (name == QLatin1String("bordercolor"))
        m_borderColor = ParseColor(value);
    else if (name == QLatin1String("borderround"))
        m_borderRound = ParseSize(value);
    else if (name == QLatin1String("text"))
        SetText(value.toStdWString());
    else if (name == QLatin1String("accessiblename"))
        setAccessibleName(value);
    else
        return false;
    return true;
}

void CControlUI::SetVisible(bool visible)
{
    // A control starts as visible, so visible="true" in a layout stops here and does not call
    // QWidget::setVisible on a widget that has no parent yet, which would open it as a window of
    // its own.
    if (m_bVisible == visible)
        return;
    m_bVisible = visible;
    QWidget::setVisible(m_bVisible);
    NeedParentUpdate();
}

bool CControlUI::IsVisible() const
{
    // Uses the control's own flags, not QWidget::isVisible(), which is false until the window is
    // shown; this way a layout can be computed before that.
    return m_bVisible && m_bInternVisible;
}

void CControlUI::SetInternVisible(bool visible)
{
    m_bInternVisible = visible;
}

void CControlUI::SetEnabled(bool enabled)
{
    setEnabled(enabled);
    update();
}

bool CControlUI::IsEnabled() const
{
    // Qt also answers false while an ancestor widget is disabled.
    return isEnabled();
}

void CControlUI::SetFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void CControlUI::SetPos(const QRect& rc)
{
    setGeometry(rc);
    update();
}

QRect CControlUI::GetPos() const
{
    return geometry();
}

int CControlUI::GetFixedWidth() const
{
    return m_cxFixed;
}

int CControlUI::GetFixedHeight() const
{
    return m_cyFixed;
}

void CControlUI::SetFixedWidth(int width)
{
    m_cxFixed = std::max(0, width);
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int height)
{
    m_cyFixed = std::max(0, height);
    NeedParentUpdate();
}

QMargins CControlUI::GetPadding() const
{
    return m_rcPadding;
}

bool CControlUI::IsFloat() const
{
    return m_bFloat;
}

QRect CControlUI::GetFloatPos() const
{
    return m_rcFloatPos;
}

CPaintManagerUI* CControlUI::GetManager() const
{
    return m_pManager;
}

void CControlUI::SetManager(CPaintManagerUI* manager)
{
    m_pManager = manager;
}

CControlUI* CControlUI::FindControl(const std::wstring& name)
{
    return GetName() == name ? this : nullptr;
}

void CControlUI::Relayout() {}

// Goes one level up: the parent places its children again within its own unchanged rectangle. A
// parent that is null or not a control is left alone.
void CControlUI::NeedParentUpdate()
{
    if (auto* parent = dynamic_cast<CControlUI*>(parentWidget()))
        parent->Relayout();
}

// The order matters, as each layer draws over those before it; text and border therefore lie on
// top of the foreground image.
void CControlUI::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    PaintForeImage(painter);
    PaintText(painter);
    PaintBorder(painter);
}

void CControlUI::PaintBkColor(QPainter& painter)
{
    if (!m_bkColor.isValid() || m_bkColor.alpha() == 0)
        return;
    // An unset borderRound has no positive size, so isEmpty() is true and the corners stay square.
    if (m_borderRound.isEmpty()) {
        painter.fillRect(rect(), m_bkColor);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_bkColor);
    // The attribute gives the full width and height of the corner ellipse, while Qt wants radii:
    // "10,10" becomes a radius of 5.
    painter.drawRoundedRect(QRectF(rect()), m_borderRound.width() / 2.0, m_borderRound.height() / 2.0);
    painter.restore();
}

void CControlUI::PaintBkImage(QPainter& painter)
{
    DrawImage(painter, m_sBkImage);
}

void CControlUI::PaintStatusImage(QPainter&) {}

void CControlUI::PaintText(QPainter&) {}

void CControlUI::PaintForeImage(QPainter& painter)
{
    DrawImage(painter, m_sForeImage);
}

void CControlUI::PaintBorder(QPainter& painter)
{
    if (m_nBorderSize <= 0 || !m_borderColor.isValid())
        return;
    painter.save();
    QPen pen(m_borderColor);
    pen.setWidth(m_nBorderSize);
    // Qt's default bevel join would cut the outer corners off a thick square border.
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt centres a stroke on its path, so the path moves in by half the line width to keep the
    // border inside the control. With a border of 2 in a control 100 by 40, the path runs from 1,1
    // to 99,39 and the line covers the outer 2 pixels.
    const qreal half = m_nBorderSize / 2.0;
    const QRectF line = QRectF(rect()).adjusted(half, half, -half, -half);
    if (m_borderRound.isEmpty()) {
        painter.drawRect(line);
    } else {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawRoundedRect(line, m_borderRound.width() / 2.0, m_borderRound.height() / 2.0);
    }
    painter.restore();
}

bool CControlUI::DrawImage(QPainter& painter, const QString& image, const QString& extraDest)
{
    return DrawSkinImage(painter, rect(), image, extraDest);
}

void CControlUI::SendNotify(const wchar_t* type, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (m_pManager)
        m_pManager->SendNotify(this, GetName(), type, wParam, lParam);
}
