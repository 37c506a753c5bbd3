/*
 * Lends a control's area to a foreign widget by reparenting it. Each change of position,
 * visibility or hosted widget ends in SyncHostedWidget, and the QPointer turns null by itself if
 * the widget is deleted elsewhere.
 */
#include "ui/framework/widgethost.h"

CWidgetHostUI::CWidgetHostUI(QWidget* parent) : CControlUI(parent) {}

CWidgetHostUI::~CWidgetHostUI()
{
    // Hand the widget back before QWidget's destructor deletes our children.
    if (m_pHosted && m_pHosted->parentWidget() == this) {
        m_pHosted->hide();
        m_pHosted->setParent(nullptr);
    }
}

std::wstring CWidgetHostUI::GetClass() const
{
    return L"WidgetHost";
}

void CWidgetHostUI::SetHostedWidget(QWidget* widget)
{
    // A widget that has since been given another parent is left alone.
    if (m_pHosted && m_pHosted != widget && m_pHosted->parentWidget() == this) {
        m_pHosted->hide();
        m_pHosted->setParent(nullptr);
    }
    m_pHosted = widget;
    if (m_pHosted && m_pHosted->parentWidget() != this)
        m_pHosted->setParent(this);
    // Qt hides a widget when its parent changes, so visibility has to be set again here.
    SyncHostedWidget();
}

QWidget* CWidgetHostUI::GetHostedWidget() const
{
    return m_pHosted;
}

void CWidgetHostUI::SetPos(const QRect& rc)
{
    CControlUI::SetPos(rc);
    SyncHostedWidget();
}

void CWidgetHostUI::SetVisible(bool visible)
{
    CControlUI::SetVisible(visible);
    SyncHostedWidget();
}

void CWidgetHostUI::SetInternVisible(bool visible)
{
    CControlUI::SetInternVisible(visible);
    SyncHostedWidget();
}

void CWidgetHostUI::SyncHostedWidget()
{
    if (!m_pHosted)
        return;
    // The hosted widget is a child, so its geometry is in the control's own coordinates.
    m_pHosted->setGeometry(rect());
    m_pHosted->setVisible(IsVisible());
}
