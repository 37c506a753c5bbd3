#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Services of the desktop on the session bus, through Qt D-Bus. A missing bus or service is never an
// error: the calls say so by their result and nothing else happens. GUI thread.

// Shows a desktop notification (org.freedesktop.Notifications) with the urgency critical or normal;
// onActivated runs on the GUI thread when the user activates it. False, with nothing shown, when no
// notification service is on the session bus.
bool ShowDesktopNotification(const std::wstring& summary, const std::wstring& body, bool critical,
                             std::function<void()> onActivated);

// Keeps the screensaver off (org.freedesktop.ScreenSaver Inhibit) from Hold until Release or the end of
// the object.
class CScreenSaverInhibit
{
public:
    CScreenSaverInhibit() = default;
    ~CScreenSaverInhibit();
    CScreenSaverInhibit(const CScreenSaverInhibit&) = delete;
    CScreenSaverInhibit& operator=(const CScreenSaverInhibit&) = delete;

    // False when no screensaver service took it; a second Hold while held changes nothing.
    bool Hold(const std::wstring& reason);
    void Release();
    bool IsHeld() const { return m_bHeld; }

private:
    std::uint32_t m_cookie = 0;
    bool m_bHeld = false;
};

} // namespace platform
