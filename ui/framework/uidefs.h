#pragma once

#include <cstdint>
#include <string>

class CControlUI;

// Window messages the framework itself understands, with their Windows numbers so that the program's own
// numbers (app/messageids.h) keep their meaning beside them.
constexpr unsigned WM_CLOSE = 0x0010;   // wParam: the value the window closes with
constexpr unsigned WM_KEYDOWN = 0x0100; // wParam: virtual key code (VK_*)
constexpr unsigned WM_TIMER = 0x0113;   // wParam: timer id

// Virtual key codes reported in WM_KEYDOWN.
constexpr unsigned VK_TAB = 0x09;
constexpr unsigned VK_RETURN = 0x0D;
constexpr unsigned VK_ESCAPE = 0x1B;
constexpr unsigned VK_SPACE = 0x20;
constexpr unsigned VK_F5 = 0x74;

// Results a window commonly closes with.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// One notification from a control to its window. Types sent by the controls:
//   "click"        Button, Option: a left click released over the control
//   "itemselect"   Combo: an entry was selected (by the agent or by SelectItem)
//   "textchanged"  Edit: the agent changed the text (SetText from code does not send it)
//   "setfocus"     Edit, Combo: the control received the keyboard focus
//   "return"       Edit: Enter was pressed in the edit (the key then goes no further)
struct TNotifyUI
{
    std::wstring sType;
    CControlUI* pSender = nullptr;
    std::wstring sName; // the sender's layout name
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

class INotifyUI
{
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};
