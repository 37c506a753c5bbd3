/*
 * Picks one window by a fixed order of preference, logs whether there was one, then shows, raises
 * and activates it.
 */
#include "ui/bringtofront.h"

#include "base/oplog.h"
#include "ui/mainwnd.h"

#include <QApplication>
#include <QWidget>

namespace {

QWidget* WindowToBringForward()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (g_pMainWnd && g_pMainWnd->HasSignedIn())
        return g_pMainWnd->GetWidget();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

void BringProgramToFront()
{
    QWidget* window = WindowToBringForward();
    OpLog(window ? L"a second start of vlBrowser: this window was brought to the front"
                 : L"a second start of vlBrowser: no window to bring to the front yet");
    if (!window)
        return;
    // showNormal() would also undo a maximised state, so only a minimised window gets it; show()
    // leaves the state alone.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
