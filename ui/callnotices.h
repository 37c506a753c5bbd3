#pragma once

#include "platform/desktopbus.h"

#include <string>

class QSystemTrayIcon;
class QWidget;

// Notices of calls for an agent who works in another program: a call's start or end while the main
// window is minimised, in the notification area or not active becomes a desktop notification (urgency
// critical for a start) whose activation brings the window forward; without a notification service the
// notification-area icon's tooltip says the same. From a call's start to its end the screensaver is held
// off; the end of this object lets it go too. GUI thread.
class CCallNotices
{
public:
    void CallStarted(QWidget* window, QSystemTrayIcon* tray);
    void CallEnded(QWidget* window, QSystemTrayIcon* tray);

private:
    void Tell(QWidget* window, QSystemTrayIcon* tray, const std::wstring& text, bool critical);

    platform::CScreenSaverInhibit m_screenSaver;
};
