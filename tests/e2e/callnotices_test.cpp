// Call notices and the screensaver during a call: the real program under Xvfb, on a session bus of the
// test's own with a recording notification service and screensaver (tests/peers/desktop_peer.py).

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>

namespace {

const std::string kCallStart = "send <MsgType>6003</MsgType><TellGUID>GUID-4711</TellGUID>";
const std::string kCallEnd = "send <MsgType>6007</MsgType>";

class CallNotices : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_display = new VirtualDisplay(); }
    static void TearDownTestSuite()
    {
        delete s_display;
        s_display = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_display->Ready()); }

    // Signs the remembered agent in with the session bus at address; the main window's id.
    std::string SignIn(const std::string& busAddress)
    {
        m_centre = std::make_unique<LocalCallCentre>(m_home.Path(), CallCentreOptions{});
        EXPECT_TRUE(m_centre->Ready());
        EXPECT_TRUE(m_centre->RememberAccount(true));
        std::map<std::string, std::string> environment = m_centre->Environment(s_display->Name());
        environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
        m_program = std::make_unique<ProgramProcess>(std::string(VL_BIN_DIR) + "/vlBrowser", environment,
                                                     m_home.File("program.log"));
        std::string line;
        EXPECT_TRUE(WaitForLine(m_centre->Udp(), {"<MsgType>8001</MsgType>"}, line)) << ProgramLog();
        EXPECT_TRUE(WaitForLog("line registered at")) << OperationsLog();
        return WaitForWindow(s_display->Name(), "[" + kUser + "]", 30);
    }

    // Another program takes the focus: the main window is no longer active.
    void FocusAnotherProgram()
    {
        if (!m_other) {
            m_other = std::make_unique<ProgramProcess>("/usr/bin/xmessage", m_centre->Environment(s_display->Name()),
                                                       m_home.File("xmessage.log"),
                                                       std::vector<std::string>{"-name", "otherprogram", "other"});
            m_otherWindow = WaitForWindow(s_display->Name(), "otherprogram", 30);
        }
        RunOnDisplay(s_display->Name(), {"xdotool", "windowfocus", "--sync", m_otherWindow});
    }

    void Control(const std::string& command) { SendDatagram(m_centre->Udp().Number("control"), command); }
    // Qt takes its window for inactive a moment after the focus has gone elsewhere: the server says again
    // that the call started until the program has told it (done), at most 20 times.
    bool StartCallUntil(const std::function<bool()>& done)
    {
        for (int tries = 0; tries < 20; ++tries) {
            Control(kCallStart);
            if (done())
                return true;
        }
        return false;
    }

    std::string ProgramLog() const { return FileText(m_home.File("program.log")); }
    std::string OperationsLog() const
    {
        std::string text;
        for (const int daysAgo : {1, 0}) {
            char name[64];
            const std::time_t when = std::time(nullptr) - daysAgo * 86400;
            std::strftime(name, sizeof name, "vlBrowser-%Y-%m-%d.log", std::localtime(&when));
            text += FileText(m_centre->LogDir() + name);
        }
        return text;
    }
    bool WaitForLog(const std::string& text, int seconds = 30) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (OperationsLog().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Whether window lies above other on the screen (xwininfo lists the root's children top first; without a window
    // manager the program's activation raises its window but cannot take the focus from a later one).
    bool Above(const std::string& window, const std::string& other)
    {
        const std::string tree = RunOnDisplay(s_display->Name(), {"xwininfo", "-root", "-children"});
        const auto at = [&tree](const std::string& id) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx ", std::stoul(id));
            return tree.find(std::string("\n     ") + hex);
        };
        return at(window) != std::string::npos && at(other) != std::string::npos && at(window) < at(other);
    }
    bool WaitUntilAbove(const std::string& window, const std::string& other)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Above(window, other)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // The top-level window with the keyboard focus is window (there is no window manager to ask).
    bool WaitForActiveWindow(const std::string& window)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (RunOnDisplay(s_display->Name(), {"xdotool", "getwindowfocus"}) != window + "\n") {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    static VirtualDisplay* s_display;
    TempDir m_home;
    std::unique_ptr<LocalCallCentre> m_centre;
    std::unique_ptr<ProgramProcess> m_program;
    std::unique_ptr<ProgramProcess> m_other;
    std::string m_otherWindow;
};

VirtualDisplay* CallNotices::s_display = nullptr;

TEST_F(CallNotices, ACallWhileTheWindowIsNotActiveIsNotifiedItsActivationBringsTheWindowAndTheScreensaverWaits)
{
    PeerProcess desktop(PeerScript("desktop_peer.py"));
    ASSERT_TRUE(desktop.Ready());
    const std::string main = SignIn(desktop.Text("address"));
    ASSERT_FALSE(main.empty()) << ProgramLog();
    std::string line;

    // The agent works in the window: the screensaver waits for the call's end, and no notice comes.
    ASSERT_TRUE(WaitForActiveWindow(main));
    Control(kCallStart);
    ASSERT_TRUE(WaitForLine(desktop, {"\"call\": \"Inhibit\""}, line)) << OperationsLog();
    const auto cookieOf = [](const std::string& text) {
        const size_t at = text.find("\"cookie\": ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 10);
    };
    const int firstCookie = cookieOf(line);
    Control(kCallEnd);
    ASSERT_TRUE(WaitForLine(desktop, {"\"call\": \"UnInhibit\""}, line)) << OperationsLog();
    EXPECT_EQ(cookieOf(line), firstCookie) << line;

    // In another program: the start is critical, and its activation brings the main window forward.
    FocusAnotherProgram();
    ASSERT_TRUE(WaitForActiveWindow(m_otherWindow));
    ASSERT_TRUE(StartCallUntil([&] { return WaitForLine(desktop, {"\"call\": \"Notify\""}, line, 1); }))
        << OperationsLog();
    EXPECT_NE(line.find("\"summary\": \"VelorQuillet浏览器\", \"body\": \"通话开始\", \"urgency\": 2"),
              std::string::npos)
        << line << "\n(a notice came for the call in the active window, or this one is wrong)";
    EXPECT_NE(line.find("\"actions\": [\"default\""), std::string::npos) << line;
    const std::string id =
        line.substr(line.find("\"id\": ") + 6, line.find(',', line.find("\"id\": ")) - line.find("\"id\": ") - 6);
    EXPECT_FALSE(Above(main, m_otherWindow));
    SendDatagram(desktop.Number("control"), "activate " + id);
    EXPECT_TRUE(WaitUntilAbove(main, m_otherWindow)) << "the notice's activation did not bring the window forward";
    EXPECT_TRUE(WaitForLog("a notice of a call was activated: the main window was brought to the front"))
        << OperationsLog();

    // The end in another program: the screensaver is let go and the end is told with normal urgency.
    FocusAnotherProgram();
    ASSERT_TRUE(WaitForActiveWindow(m_otherWindow));
    ASSERT_TRUE(StartCallUntil([&] { return WaitForLine(desktop, {"\"call\": \"Notify\""}, line, 1); }));
    Control(kCallEnd);
    ASSERT_TRUE(WaitForLine(desktop, {"\"call\": \"UnInhibit\""}, line));
    ASSERT_TRUE(WaitForLine(desktop, {"\"call\": \"Notify\""}, line));
    EXPECT_NE(line.find("\"body\": \"通话结束\", \"urgency\": 1"), std::string::npos) << line;

    // The program ends during a call: the screensaver is let go.
    Control(kCallStart);
    ASSERT_TRUE(WaitForLine(desktop, {"\"call\": \"Inhibit\""}, line));
    ASSERT_EQ(kill(m_program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(WaitForLine(desktop, {"\"call\": \"UnInhibit\""}, line)) << OperationsLog();
    int status = -1;
    EXPECT_TRUE(m_program->WaitExit(60, status));
}

TEST_F(CallNotices, WithoutANotificationServiceTheTrayIconSaysItAndNothingFails)
{
    PeerProcess desktop(PeerScript("desktop_peer.py"), {"--no-notifications"});
    ASSERT_TRUE(desktop.Ready());
    ASSERT_FALSE(SignIn(desktop.Text("address")).empty()) << ProgramLog();
    FocusAnotherProgram();
    ASSERT_TRUE(WaitForActiveWindow(m_otherWindow));
    EXPECT_TRUE(StartCallUntil([&] {
        return WaitForLog("通话开始 while the main window is not active: no notification service, the tray icon's "
                          "tooltip says so",
                          1);
    })) << OperationsLog();
    Control(kCallEnd);
    EXPECT_TRUE(WaitForLog("通话结束 while the main window is not active: no notification service")) << OperationsLog();
    ASSERT_EQ(kill(m_program->Pid(), SIGTERM), 0);
    int status = -1;
    EXPECT_TRUE(m_program->WaitExit(60, status));
    EXPECT_EQ(status, 0);
}

// No session bus at all: the call goes on and is reported as ever, and the program ends normally.
TEST_F(CallNotices, WithoutASessionBusTheCallGoesOnAsEver)
{
    ASSERT_FALSE(SignIn("unix:path=" + m_home.File("no-bus")).empty()) << ProgramLog();
    FocusAnotherProgram();
    Control(kCallStart);
    EXPECT_TRUE(WaitForLog("a call started: no screensaver service to hold off")) << OperationsLog();
    Control(kCallEnd);
    std::string line;
    ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"record_tell\""}, line)) << OperationsLog();
    ASSERT_EQ(kill(m_program->Pid(), SIGTERM), 0);
    int status = -1;
    EXPECT_TRUE(m_program->WaitExit(60, status));
    EXPECT_EQ(status, 0);
}

} // namespace
