// The order in which the program's top-level windows reach the screen, read as an X client of the Xvfb
// server sees it: every map and unmap of a child of the root window, from before the program starts.

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

// Before Xlib, whose macros (None, Bool) would otherwise rename parts of it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kLoginTitle = "登录Quillet浏览器";
const std::string kVersionTitlePrefix = "版本验证";

struct WindowEvent
{
    enum Kind
    {
        Map,
        Unmap,
        Destroy
    } kind;
    Window window;
    std::string name; // at the moment of the event; empty when the window was already gone
};

// A window that is gone by the time its name is asked for makes the request fail; that is no reason to end.
int IgnoreXError(::Display*, XErrorEvent*)
{
    return 0;
}

std::string WindowName(::Display* display, Window window)
{
    XTextProperty text{};
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    std::string name;
    if (XGetTextProperty(display, window, &text, netName) && text.value) {
        name.assign(reinterpret_cast<char*>(text.value), text.nitems);
        XFree(text.value);
    }
    return name;
}

// Watches the top-level windows of a display: created before the program starts, so that no map is missed.
class WindowWatcher
{
public:
    explicit WindowWatcher(const std::string& displayName) : m_display(XOpenDisplay(displayName.c_str()))
    {
        if (!m_display)
            return;
        XSetErrorHandler(IgnoreXError);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~WindowWatcher()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    WindowWatcher(const WindowWatcher&) = delete;
    WindowWatcher& operator=(const WindowWatcher&) = delete;

    bool Ready() const { return m_display != nullptr; }

    // Reads events until a window whose name is name has been mapped; false after the bound.
    bool WaitForMapOf(const std::string& name, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (Record(event) && m_events.back().kind == WindowEvent::Map && m_events.back().name == name)
                    return true;
            }
            pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
            poll(&connection, 1, 100);
        }
        return false;
    }

    const std::vector<WindowEvent>& Events() const { return m_events; }

    std::string Story() const
    {
        std::ostringstream story;
        for (const WindowEvent& e : m_events)
            story << (e.kind == WindowEvent::Map     ? "map "
                      : e.kind == WindowEvent::Unmap ? "unmap "
                                                     : "destroy ")
                  << e.window << " '" << e.name << "'\n";
        return story.str();
    }

private:
    bool Record(const XEvent& event)
    {
        switch (event.type) {
        case MapNotify:
            m_events.push_back({WindowEvent::Map, event.xmap.window, WindowName(m_display, event.xmap.window)});
            return true;
        case UnmapNotify:
            m_events.push_back({WindowEvent::Unmap, event.xunmap.window, {}});
            return true;
        case DestroyNotify:
            m_events.push_back({WindowEvent::Destroy, event.xdestroywindow.window, {}});
            return true;
        default:
            return false;
        }
    }

    ::Display* m_display;
    std::vector<WindowEvent> m_events;
};

// The version check's window shows while the update service is asked; the login window may reach the
// screen only after it has gone, never before (not even for an instant), since the check may refuse.
TEST(WindowMapOrder, TheLoginWindowIsFirstMappedAfterTheVersionCheckHasEnded)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start";
    TempDir home;
    LocalCallCentre centre(home.Path(), CallCentreOptions{});
    ASSERT_TRUE(centre.Ready());
    WindowWatcher watcher(display.Name());
    ASSERT_TRUE(watcher.Ready());

    ProgramProcess program(std::string(VL_BIN_DIR) + "/vlBrowser", centre.Environment(display.Name()),
                           home.File("program.log"));
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(watcher.WaitForMapOf(kLoginTitle, 60)) << "the login window never showed\n" << watcher.Story();

    // The last event is the login window's first map.
    const std::vector<WindowEvent>& events = watcher.Events();
    const size_t loginShown = events.size() - 1;
    Window versionWindow = 0;
    size_t versionShown = events.size(), versionGone = events.size();
    for (size_t i = 0; i < loginShown; ++i) {
        const WindowEvent& e = events[i];
        if (!versionWindow && e.kind == WindowEvent::Map && e.name.rfind(kVersionTitlePrefix, 0) == 0) {
            versionWindow = e.window;
            versionShown = i;
        } else if (versionWindow && e.window == versionWindow && e.kind != WindowEvent::Map &&
                   versionGone == events.size()) {
            versionGone = i;
        }
    }
    EXPECT_LT(versionShown, loginShown) << "the login window was mapped before the version check's window\n"
                                        << watcher.Story();
    EXPECT_LT(versionGone, loginShown) << "the login window was mapped before the version check ended\n"
                                       << watcher.Story();
}

} // namespace
