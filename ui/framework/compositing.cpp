/*
 * Tells whether translucent window pixels will show: a test's fixed answer comes first, then a
 * compositor check on xcb; other platforms get true.
 */
#include "ui/framework/compositing.h"

#include "platform/x11compositor.h"

#include <QGuiApplication>

namespace {

int g_testAnswer = -1; // GUI thread only

} // namespace

bool DesktopComposites()
{
    if (g_testAnswer >= 0)
        return g_testAnswer != 0;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return platform::X11CompositorRunning();
    return true;
}

void SetDesktopCompositesForTesting(int answer)
{
    g_testAnswer = answer;
}
