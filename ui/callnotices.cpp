/*
 * Turns the start and end of a call into a desktop notification, or a tray tooltip where that
 * fails, and holds the screensaver off in between. Both events go through Tell(), which stays
 * silent while the agent is already in the window.
 */
#include "ui/callnotices.h"

#include "base/oplog.h"
#include "base/processstate.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// What a click on a notice does: the main window, restored when minimised, shown when in the tray, comes
// to the front.
void BringForward(const QPointer<QWidget>& window)
{
    // The notice can outlive the window; the QPointer is null by then.
    if (!window)
        return;
    OpLog(L"a notice of a call was activated: the main window was brought to the front");
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void CCallNotices::CallStarted(QWidget* window, QSystemTrayIcon* tray)
{
    // A second start while the hold lasts neither takes nor logs another one.
    if (!m_screenSaver.IsHeld())
        OpLog(m_screenSaver.Hold(L"通话中") ? L"a call started: the screensaver is held off until it ends"
                                            : L"a call started: no screensaver service to hold off");
    Tell(window, tray, L"通话开始", true);
}

void CCallNotices::CallEnded(QWidget* window, QSystemTrayIcon* tray)
{
    m_screenSaver.Release();
    Tell(window, tray, L"通话结束", false);
}

void CCallNotices::Tell(QWidget* window, QSystemTrayIcon* tray, const std::wstring& text, bool critical)
{
    if (!window || (window->isVisible() && !window->isMinimized() && window->isActiveWindow()))
        return;
    const QPointer<QWidget> target(window);
    // The callback runs later, on a click, so it captures the guarded pointer and not the bare
    // one.
    if (platform::ShowDesktopNotification(g_strAppTitle, text, critical, [target] { BringForward(target); })) {
        OpLog(L"%s while the main window is not active: a desktop notification tells the agent", text);
        return;
    }
    OpLog(L"%s while the main window is not active: no notification service, the tray icon's tooltip says so", text);
    if (tray)
        tray->setToolTip(QString::fromStdWString(g_strAppTitle + L" - " + text));
}
