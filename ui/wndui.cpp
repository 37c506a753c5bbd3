/*
 * Joins the browser widget to the layout: the widget first becomes a child of the main window,
 * then a new control hosts it.
 */
#include "ui/wndui.h"

#include "ui/webdlg.h"

CWndUI::CWndUI(QWidget* parent) : CWidgetHostUI(parent) {}

std::wstring CWndUI::GetClass() const
{
    return L"Wnd";
}

CWndUI* CreateWebControl(CWebDlg& webDlg, QWidget* mainWindow)
{
    webDlg.Create(mainWindow);
    auto* control = new CWndUI();
    control->SetHostedWidget(&webDlg);
    return control;
}
