#pragma once

#include "ui/framework/widgethost.h"

class CWebDlg;
class QWidget;

// The control of the layout element `MianWeb` (class "Wnd"): keeps the browser widget (CWebDlg) exactly
// over its area and shows or hides it with the control (CWidgetHostUI::SyncHostedWidget). The widget is
// hosted, never created or destroyed here.
class CWndUI : public CWidgetHostUI
{
public:
    explicit CWndUI(QWidget* parent = nullptr);

    std::wstring GetClass() const override;
};

// The main window's control-creation step for "MianWeb": webDlg becomes a child of mainWindow with its
// browser, and the returned control (owned by the layout from here on) hosts it.
CWndUI* CreateWebControl(CWebDlg& webDlg, QWidget* mainWindow);
