#pragma once

#include <string>

class CControlUI;
class CPaintManagerUI;
class QWidget;

// Asked for every layout element that is not one of the framework's own (`Control`, `VerticalLayout`,
// `HorizontalLayout`, `Label`, `Button`, `Edit`, `Combo`, `Option`, `Progress`); returns a new control or
// null to leave the element out.
class IDialogBuilderCallback
{
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(const std::wstring& className) = 0;
};

// Builds the control tree of a layout file of the skin archive under parent, fills the manager's fonts
// and window information, and returns the root control. Null when the archive has no such file, the file
// is not well-formed XML, or it holds no control.
CControlUI* BuildLayout(const std::wstring& file, CPaintManagerUI& manager, IDialogBuilderCallback* callback,
                        QWidget* parent);
