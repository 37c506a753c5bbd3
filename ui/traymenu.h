#pragma once

#include <functional>
#include <memory>

class QMenu;

// The notification-area icon's context menu: "显示" (show) brings the main window to the front, "退出"
// (quit) closes it the way its close button does, so a call in progress is asked about first. While a
// modal window is open (the version gate and the login window before the sign-in, a message box) both
// entries are disabled: that window has to be answered first, and the main window stays hidden until
// the agent has signed in.
std::unique_ptr<QMenu> CreateTrayMenu(std::function<void()> show, std::function<void()> quit);
