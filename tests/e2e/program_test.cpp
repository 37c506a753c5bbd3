// Whole-program runs of vlBrowser under Xvfb against the local call centre: cloud sign-in and update
// services over HTTPS, the back office over HTTP and the call-centre server over UDP.

#include "base/processstate.h"
#include "base/textutil.h"
#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kDial = "qlt:callee=13800138000&rec-id=REC-77&tell_guid=BO-77&juxiang=0";
// MD5 of kPassword, as the sign-in sends it.
const std::string kPasswordDigest = "62cc2d8b4bf2d8728120d052163a77df";

const std::string kDialText = "<MsgType>8061</MsgType><TelNum>8001</TelNum><CallerNo>8001</CallerNo>"
                              "<CalleeNo>13800138000</CalleeNo><TellGuid>BO-77</TellGuid>";

class ProgramTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_display = new VirtualDisplay(); }
    static void TearDownTestSuite()
    {
        delete s_display;
        s_display = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(s_display->Ready()) << "Xvfb did not start"; }

    void StartCallCentre(const CallCentreOptions& options)
    {
        m_centre = std::make_unique<LocalCallCentre>(m_home.Path(), options);
        ASSERT_TRUE(m_centre->Ready());
    }

    void Launch(const std::map<std::string, std::string>& extra = {}, const std::vector<std::string>& arguments = {})
    {
        std::map<std::string, std::string> environment = m_centre->Environment(s_display->Name());
        environment.insert(extra.begin(), extra.end());
        m_program = std::make_unique<ProgramProcess>(std::string(VL_BIN_DIR) + "/vlBrowser", environment,
                                                     m_home.File("program.log"), arguments);
        ASSERT_TRUE(m_program->Started());
    }

    // Starts the program with the cloud unreachable and returns its login window's id once the version gate
    // has let it through (empty when it did not come).
    std::string LaunchToTheLoginWindow()
    {
        CallCentreOptions options;
        options.cloud = CloudMode::Unreachable;
        StartCallCentre(options);
        Launch();
        return LoginWindowAfterTheGate();
    }

    // The login window is shown, hidden while the version gate checks the version, and shown again for the
    // agent. The check's result is logged after the window was hidden: a login window seen after that line
    // is the one that waits for the agent.
    std::string LoginWindowAfterTheGate()
    {
        if (!WaitForLogLine({"version check at https://"}))
            return std::string();
        return WaitForWindow(Display(), "登录Quillet浏览器", 60);
    }

    // The session ends (SIGTERM): the program ends by itself, with status 0.
    void ExpectTheEndOfTheSessionEndsTheProgram()
    {
        ASSERT_EQ(kill(m_program->Pid(), SIGTERM), 0);
        int status = -1;
        ASSERT_TRUE(m_program->WaitExit(60, status)) << "the program did not end";
        EXPECT_EQ(status, 0) << ProgramLog();
    }

    // Every day file of the run's operations log (a run may cross midnight), in name order.
    std::string OperationsLog() const
    {
        std::vector<std::string> names;
        if (DIR* folder = opendir(m_centre->LogDir().c_str())) {
            while (const dirent* entry = readdir(folder))
                if (std::string(entry->d_name).rfind("vlBrowser-", 0) == 0)
                    names.push_back(entry->d_name);
            closedir(folder);
        }
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names)
            text += FileText(m_centre->LogDir() + name);
        return text;
    }

    // Waits until the operations log holds count lines with every wanted text.
    bool WaitForLogLines(const std::vector<std::string>& wanted, size_t count, int seconds = 60) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            std::istringstream lines(OperationsLog());
            size_t found = 0;
            for (std::string line; std::getline(lines, line);) {
                bool all = true;
                for (const std::string& w : wanted)
                    all = all && line.find(w) != std::string::npos;
                found += all ? 1 : 0;
            }
            if (found >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    bool WaitForLogLine(const std::vector<std::string>& wanted) const { return WaitForLogLines(wanted, 1); }

    // Neither the password, nor its digest, nor any cookie value the run's cookie files hold is in the
    // operations log; the log's files are the agent's alone.
    void ExpectNoSecretInTheLog() const
    {
        const std::string log = OperationsLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
        EXPECT_EQ(log.find(kPasswordDigest), std::string::npos) << log;
        for (const std::string& file : {kUser + ".cookie", std::string("temp_cookie_ff.cookie")}) {
            std::istringstream lines(FileText(m_centre->DataDir() + "/" + file));
            for (std::string line; std::getline(lines, line);) {
                const std::string value = line.substr(line.rfind('\t') + 1);
                if (line.empty() || line[0] == '#' || value.size() < 4)
                    continue;
                EXPECT_EQ(log.find(value), std::string::npos) << "cookie value " << value << " in:\n" << log;
            }
        }
        struct stat info
        {
        };
        ASSERT_EQ(stat(m_centre->LogDir().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }

    std::string ProgramLog() const { return FileText(m_home.File("program.log")); }
    std::string Display() const { return s_display->Name(); }

    // The main window once signed in: its name carries the agent.
    std::string MainWindow() { return WaitForWindow(Display(), "[" + kUser + "]", 30); }

    // Clicks a button of the title bar of the maximised window, fromRight pixels left of its right edge.
    void ClickTitleBar(const std::string& window, int fromRight)
    {
        SWindowGeometry geometry;
        ASSERT_TRUE(WaitForMaximised(Display(), window, geometry)) << "the window was not maximised";
        ClickAt(Display(), geometry.x + geometry.width - fromRight, geometry.y + 15);
    }

    // closebtn is the title bar's last button, 26 x 26 inside the window's 1-pixel border.
    void ClickCloseButton(const std::string& window) { ClickTitleBar(window, 14); }

    void ExpectSignedInBackOffice()
    {
        std::string line;
        ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"checklogin\"", "\"password_ok\": true"}, line)) << ProgramLog();
        EXPECT_NE(line.find("\"session_sent\": true"), std::string::npos) << line;
        ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"page\""}, line)) << ProgramLog();
        EXPECT_NE(line.find("\"signed_in\": true"), std::string::npos) << "the imported cookie did not arrive";
        EXPECT_NE(line.find("\"user\": \"" + kUser + "\""), std::string::npos) << line;
    }

    static VirtualDisplay* s_display;
    TempDir m_home;
    std::unique_ptr<LocalCallCentre> m_centre;
    std::unique_ptr<ProgramProcess> m_program;
};

VirtualDisplay* ProgramTest::s_display = nullptr;

TEST_F(ProgramTest, CloudSignInOpensTheBackOfficeRegistersDialsReportsAndSavesCookies)
{
    CallCentreOptions options;
    options.autodial = kDial;
    StartCallCentre(options);
    ASSERT_TRUE(m_centre->RememberAccount(true));
    // An argument the program does not know is ignored.
    Launch({}, {"--kiosk"});

    ExpectSignedInBackOffice();
    std::string line;
    ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"hidden\""}, line)) << "logout_qlt and download-qlt stayed visible";

    // Registration with the extension and the announced local port; then the page's dial link.
    const std::string registration = "<MsgType>8001</MsgType><TelNum>" + kFenji + "</TelNum><AgentPORT>" +
                                     std::to_string(m_centre->LocalPort()) + "</AgentPORT>";
    ASSERT_TRUE(WaitForLine(m_centre->Udp(), {registration}, line)) << ProgramLog();
    ASSERT_TRUE(WaitForLine(m_centre->Udp(), {"\"text\": \"" + kDialText + "\""}, line)) << ProgramLog();

    // The server plays the call: its GUID, then its end; the page reports record and GUID.
    SendDatagram(m_centre->Udp().Number("control"), "call GUID-4711 6007");
    ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"record_tell\""}, line)) << ProgramLog();
    EXPECT_NE(line.find("\"rec_id\": \"REC-77\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"tell_guid\": \"GUID-4711\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"signed_in\": true"), std::string::npos) << line;

    // The status line shows the registration once 9001 came back; the title names the agent.
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(ClickCloseButton(window));
    int status = -1;
    ASSERT_TRUE(m_program->WaitExit(30, status)) << "the close button did not end the program";

    const std::string cookieFile = m_centre->DataDir() + "/" + kUser + ".cookie";
    const std::string cookies = FileText(cookieFile);
    EXPECT_NE(cookies.find(".127.0.0.1\tTRUE\t/\tFALSE\t"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("\tBOSESSID\ts"), std::string::npos) << cookies;
    struct stat info
    {
    };
    ASSERT_EQ(stat(cookieFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    struct stat working
    {
    };
    ASSERT_EQ(stat((m_centre->DataDir() + "/temp_cookie_ff.cookie").c_str(), &working), 0);
    EXPECT_EQ(working.st_mode & 0777, 0600u);

    // The endpoints are kept for an offline sign-in next time.
    const std::string ini = FileText(m_centre->DataDir() + "/" + kUser + ".ini");
    EXPECT_NE(ini.find("localip=" + m_centre->OfficeHost()), std::string::npos) << ini;
    EXPECT_NE(ini.find("fenji=" + kFenji), std::string::npos) << ini;

    // The operations log of the whole road, in order, and no secret in it. (A remembered account with
    // automatic sign-in signs in before the version gate runs.)
    const std::string log = OperationsLog();
    EXPECT_NE(log.find("version check at https://127.0.0.1:" + std::to_string(m_centre->Cloud()->Number()) +
                       "/mupdate/update/update: version " + g_version + " may be used"),
              std::string::npos)
        << log;
    const std::vector<std::string> events = {
        " --> vlBrowser " + g_version + " started",
        "cloud host: 127.0.0.1:" + std::to_string(m_centre->Cloud()->Number()) + " (production host)",
        "sign-in of " + kCompany + "/" + kUser + " through the cloud: signed in, call centre 127.0.0.1:",
        "back-office sign-in of " + kUser + " at " + m_centre->OfficeHost() + ": signed in",
        "line registered at 127.0.0.1:",
        ", the agent's line " + MaskedNumber(kFenji),
        " --> vlBrowser ends",
    };
    // The call as the log traces it: the callee masked but for its last four digits, record and GUIDs kept.
    const std::vector<std::string> call = {
        "dial *******8000 from the agent's line (record REC-77, call BO-77)",
        "call GUID-4711 started (6003)",
        "call GUID-4711 ended (6007)",
        "call GUID-4711 reported to the page for record REC-77",
    };
    for (const auto* order : {&events, &call}) {
        size_t at = 0;
        for (const std::string& event : *order) {
            const size_t found = log.find(event, at);
            ASSERT_NE(found, std::string::npos) << event << " missing (or out of order) in:\n" << log;
            at = found;
        }
    }
    EXPECT_EQ(log.find("13800138000"), std::string::npos) << log;
    // Every line's time carries its zone offset.
    std::istringstream lines(log);
    for (std::string logLine; std::getline(lines, logLine);)
        EXPECT_TRUE(
            std::regex_search(logLine, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} --> ")))
            << logLine;
    EXPECT_EQ(log.find("built-in placeholder"), std::string::npos) << log;
    ExpectNoSecretInTheLog();
}

// Logout, shutdown or a closed terminal: the program ends as its close button ends it, the agent's cookies
// saved, without a question and with exit code 0.
TEST_F(ProgramTest, EndOfTheSessionEndsTheProgramInOrderAndSavesTheCookies)
{
    StartCallCentre(CallCentreOptions{});
    ASSERT_TRUE(m_centre->RememberAccount(true));
    const std::string cookieFile = m_centre->DataDir() + "/" + kUser + ".cookie";
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        std::remove(cookieFile.c_str());
        Launch();
        ExpectSignedInBackOffice();
        std::string line;
        ASSERT_TRUE(WaitForLine(m_centre->Udp(), {"<MsgType>8001</MsgType>"}, line)) << ProgramLog();

        ASSERT_EQ(kill(m_program->Pid(), number), 0);
        int status = -1;
        ASSERT_TRUE(m_program->WaitExit(60, status)) << "the program did not end";
        EXPECT_EQ(status, 0) << ProgramLog();
        EXPECT_NE(FileText(cookieFile).find("\tBOSESSID\ts"), std::string::npos) << "no cookies saved";
    }
}

// The agent signs in from the keyboard on a fresh login window, with real X key events (XTEST), typed fast
// and slowly (slower than the pause before a choice in the list hands the focus on), on a display with and
// without a window manager: each text lands in its own field, and Enter signs in with exactly those.
class KeyboardSignIn : public ProgramTest
{
protected:
    // Asks until the condition holds, for at most seconds.
    template <typename Condition> static bool WaitUntil(int seconds, Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    void TypeTheAccountAndSignIn(bool windowManager, int delayMs)
    {
        std::unique_ptr<ProgramProcess> manager;
        if (windowManager) {
            manager = std::make_unique<ProgramProcess>(
                "/usr/bin/openbox", std::map<std::string, std::string>{{"DISPLAY", Display()}, {"HOME", m_home.Path()}},
                m_home.File("openbox.log"), std::vector<std::string>{"--sm-disable"});
            ASSERT_TRUE(manager->Started());
            ASSERT_TRUE(WaitUntil(30, [&] {
                return RunOnDisplay(Display(), {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                       std::string::npos;
            })) << "openbox did not take the display";
        }
        StartCallCentre(CallCentreOptions{});
        Launch();
        const std::string login = LoginWindowAfterTheGate();
        ASSERT_FALSE(login.empty()) << ProgramLog();
        RunOnDisplay(Display(), {"xdotool", "windowfocus", "--sync", login});
        ASSERT_TRUE(WaitUntil(30, [&] {
            std::string focus = RunOnDisplay(Display(), {"xdotool", "getwindowfocus"});
            return focus.substr(0, focus.find('\n')) == login;
        })) << "the login window never had the keyboard";
        RunOnDisplay(Display(), {"xdotool", "type", "--delay", std::to_string(delayMs),
                                 kCompany + "\t" + kUser + "\t" + kPassword});
        // Enter in the password field signs in (xdotool types a line feed, not Enter).
        RunOnDisplay(Display(), {"xdotool", "key", "Return"});
        std::string line;
        EXPECT_TRUE(WaitForLine(*m_centre->Cloud(),
                                {"companyid=" + kCompany + ",loginname=" + kUser + ",password=" + kPasswordDigest},
                                line))
            << ProgramLog();
        ExpectTheEndOfTheSessionEndsTheProgram();
    }
};

TEST_F(KeyboardSignIn, TypedFastWithoutAWindowManager)
{
    TypeTheAccountAndSignIn(false, 5);
}

TEST_F(KeyboardSignIn, TypedSlowlyWithoutAWindowManager)
{
    TypeTheAccountAndSignIn(false, 300);
}

TEST_F(KeyboardSignIn, TypedFastUnderOpenbox)
{
    TypeTheAccountAndSignIn(true, 5);
}

TEST_F(KeyboardSignIn, TypedSlowlyUnderOpenbox)
{
    TypeTheAccountAndSignIn(true, 300);
}

TEST_F(ProgramTest, EndOfTheSessionAtTheLoginWindowEndsTheProgram)
{
    ASSERT_FALSE(LaunchToTheLoginWindow().empty()) << ProgramLog();
    ExpectTheEndOfTheSessionEndsTheProgram();
}

// The session ends while a message box waits over the login window: the box's wait unwinds before the
// windows go, so nothing runs on in a window that is already gone.
TEST_F(ProgramTest, EndOfTheSessionWhileABoxWaitsOverTheLoginWindowEndsTheProgram)
{
    const std::string login = LaunchToTheLoginWindow();
    ASSERT_FALSE(login.empty()) << ProgramLog();
    // From the first field, Tab reaches 开 始 登 录 after the name, the password and the option.
    for (const char* key : {"Tab", "Tab", "Tab", "Tab", "space"})
        ASSERT_TRUE(PressKey(Display(), login, key)) << "the login window never had the keyboard";
    ASSERT_FALSE(WaitForWindow(Display(), "提示", 60).empty()) << "no box for the empty company id\n" << ProgramLog();
    ExpectTheEndOfTheSessionEndsTheProgram();
}

TEST_F(ProgramTest, SecondStartBringsTheRunningCopyForwardAndEndsAndACrashedCopyBlocksNothing)
{
    const std::string login = LaunchToTheLoginWindow();
    ASSERT_FALSE(login.empty()) << ProgramLog();
    const std::string program = std::string(VL_BIN_DIR) + "/vlBrowser";

    // The same agent starts the program again: that start ends, the running one comes forward.
    int status = -1;
    {
        ProgramProcess second(program, m_centre->Environment(Display()), m_home.File("second.log"));
        ASSERT_TRUE(second.Started());
        ASSERT_TRUE(second.WaitExit(60, status)) << "the second start kept running";
        EXPECT_EQ(status, 0) << FileText(m_home.File("second.log"));
    }
    EXPECT_TRUE(WaitForLogLine({"already runs for this agent: its window was brought to the front"}))
        << OperationsLog();
    EXPECT_TRUE(WaitForLogLine({"a second start of vlBrowser: this window was brought to the front"}))
        << OperationsLog();
    EXPECT_TRUE(m_program->Running());
    EXPECT_EQ(WindowsOfProcess(Display(), m_program->Pid()), std::vector<std::string>{login});

    // A copy that crashed leaves its lock file and socket behind; the next start runs all the same.
    ASSERT_EQ(kill(m_program->Pid(), SIGKILL), 0);
    ASSERT_TRUE(m_program->WaitExit(60, status));
    ProgramProcess next(program, m_centre->Environment(Display()), m_home.File("next.log"));
    ASSERT_TRUE(next.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (WindowsOfProcess(Display(), next.Pid()).empty() && next.Running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(WindowsOfProcess(Display(), next.Pid()).empty()) << FileText(m_home.File("next.log"));
}

// The agent starts the program again right after closing it, while the earlier copy is still ending (its
// engine shutdown and pause): the new start runs, once that copy has let go, instead of ending silently.
TEST_F(ProgramTest, StartWhileTheEarlierCopyIsEndingRunsOnceItHasLetGo)
{
    ASSERT_FALSE(LaunchToTheLoginWindow().empty()) << ProgramLog();
    ASSERT_EQ(kill(m_program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(WaitForLogLine({"vlBrowser ends"})) << OperationsLog();

    ProgramProcess next(std::string(VL_BIN_DIR) + "/vlBrowser", m_centre->Environment(Display()),
                        m_home.File("next.log"));
    ASSERT_TRUE(next.Started());
    int status = -1;
    ASSERT_TRUE(m_program->WaitExit(60, status)) << "the earlier copy did not end";
    EXPECT_EQ(status, 0) << ProgramLog();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (WindowsOfProcess(Display(), next.Pid()).empty() && next.Running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(WindowsOfProcess(Display(), next.Pid()).empty())
        << "the new start did not run\n"
        << FileText(m_home.File("next.log")) << OperationsLog();
    EXPECT_EQ(OperationsLog().find("already runs for this agent"), std::string::npos) << OperationsLog();
}

// A folder planted where the one-copy lock goes: the start ends after one message box and a line in the
// operations log, instead of running a copy that no lock guards.
TEST_F(ProgramTest, LockPathThatIsAFolderEndsTheStartAfterItsMessage)
{
    CallCentreOptions options;
    options.cloud = CloudMode::Unreachable;
    StartCallCentre(options);
    ASSERT_EQ(mkdir((m_centre->DataDir() + "/vlBrowser.lock").c_str(), 0700), 0);
    Launch();

    const std::string box = WaitForWindow(Display(), "VelorQuillet", 60);
    ASSERT_FALSE(box.empty()) << ProgramLog();
    EXPECT_EQ(WindowsOfProcess(Display(), m_program->Pid()), std::vector<std::string>{box});
    ASSERT_TRUE(PressKey(Display(), box, "Return")) << "the box never had the keyboard";
    int status = -1;
    ASSERT_TRUE(m_program->WaitExit(60, status)) << "answering the box did not end the program\n" << ProgramLog();
    EXPECT_TRUE(WaitForLogLine({"the one-copy lock", "vlBrowser.lock", "it is a folder", "this start ends"}))
        << OperationsLog();
    EXPECT_EQ(OperationsLog().find("vlBrowser " + g_version + " started"), std::string::npos) << "a copy ran\n"
                                                                                              << OperationsLog();
}

// The engine's render processes below a program: the engine's helper processes that composite a page (a
// thread named "Compositor"). The zygotes that fork them, one more level of them with the sandbox on, run
// a single thread, as forking demands.
std::vector<int> RendererProcesses(int program)
{
    std::map<int, int> parents;
    std::vector<int> helpers;
    DIR* proc = opendir("/proc");
    if (!proc)
        return helpers;
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        const std::string folder = "/proc/" + std::to_string(pid);
        const std::string status = FileText(folder + "/status");
        const size_t at = status.find("\nPPid:");
        if (at != std::string::npos)
            parents[pid] = std::atoi(status.c_str() + at + 6);
        if (FileText(folder + "/cmdline").find("QtWebEngineProcess") == std::string::npos)
            continue;
        if (DIR* tasks = opendir((folder + "/task").c_str())) {
            bool composites = false;
            while (const dirent* task = readdir(tasks))
                composites = composites || FileText(folder + "/task/" + task->d_name + "/comm") == "Compositor\n";
            closedir(tasks);
            if (composites)
                helpers.push_back(pid);
        }
    }
    closedir(proc);
    std::vector<int> renderers;
    for (const int pid : helpers) {
        int ancestor = parents[pid];
        while (ancestor > 1 && ancestor != program)
            ancestor = parents[ancestor];
        if (ancestor == program)
            renderers.push_back(pid);
    }
    return renderers;
}

// The page's render process is killed under the running program (as the out-of-memory killer would):
// the program goes on, and the refresh button and F5 each bring the start page back from the back office.
// (The error page in between is checked where the page can be read, in the browser host's tests.)
TEST_F(ProgramTest, KilledRenderProcessLeavesAPageThatRefreshAndF5LoadAgain)
{
    StartCallCentre(CallCentreOptions{});
    ASSERT_TRUE(m_centre->RememberAccount(true));
    Launch();
    ExpectSignedInBackOffice();
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    const std::string killed = "the render process of the page http://" + m_centre->OfficeHost();
    size_t deaths = 0;
    for (const char* reload : {"refresh button", "F5"}) {
        SCOPED_TRACE(reload);
        // The start page runs in its render process once its script reported the hidden links.
        std::string line;
        ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"hidden\""}, line)) << "the start page did not run";
        const std::vector<int> renderers = RendererProcesses(m_program->Pid());
        ASSERT_FALSE(renderers.empty()) << "no render process found";
        for (const int pid : renderers)
            kill(pid, SIGKILL);
        // The program heard of the death before the page is loaded again.
        ++deaths;
        ASSERT_TRUE(WaitForLogLines({killed, "was killed"}, deaths)) << OperationsLog();
        ASSERT_TRUE(m_program->Running()) << ProgramLog();
        if (std::string(reload) == "F5") {
            ASSERT_TRUE(PressKey(Display(), window, "F5")) << "the main window never had the keyboard";
        } else {
            // refreshbtn: 55 wide, left of the three visible 26-pixel buttons (2 apart) at the title bar's end.
            ASSERT_NO_FATAL_FAILURE(ClickTitleBar(window, 1 + 3 * 28 + 27));
        }
        ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"page\""}, line)) << "the start page did not come back";
    }
}

TEST_F(ProgramTest, LanSignInThroughTheCallCentresServer)
{
    CallCentreOptions options;
    options.cloud = CloudMode::Lan;
    StartCallCentre(options);
    ASSERT_TRUE(m_centre->RememberAccount(true));
    Launch();

    std::string line;
    ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"lan_signin\""}, line)) << ProgramLog();
    EXPECT_NE(line.find("\"password_ok\": true"), std::string::npos) << line;
    EXPECT_NE(line.find("\"companyid\": \"" + kCompany + "\""), std::string::npos) << line;
    ExpectSignedInBackOffice();
    ASSERT_TRUE(WaitForLine(m_centre->Udp(), {"<MsgType>8001</MsgType><TelNum>" + kFenji + "</TelNum>"}, line));
    EXPECT_TRUE(
        WaitForLogLine({"sign-in of " + kCompany + "/" + kUser + " through the call centre's LAN server: signed in"}))
        << OperationsLog();
    EXPECT_TRUE(WaitForLogLine({"line registered at 127.0.0.1:", "the agent's line "})) << OperationsLog();
    ExpectNoSecretInTheLog();
}

TEST_F(ProgramTest, OfflineSignInFromTheStoredSettingsWhenTheCloudIsUnreachable)
{
    CallCentreOptions options;
    options.cloud = CloudMode::Unreachable;
    StartCallCentre(options);
    ASSERT_TRUE(m_centre->RememberAccount(false));
    ASSERT_TRUE(m_centre->WriteUserSettings());
    Launch();

    // The login window comes up with the remembered account filled in; the main window stays hidden.
    const std::string login = LoginWindowAfterTheGate();
    ASSERT_FALSE(login.empty()) << ProgramLog();
    EXPECT_TRUE(WaitForWindow(Display(), "VelorQuillet", 0).empty()) << "main window shown before the sign-in";
    // With a remembered account the focus starts in the user name; Return there moves on to the password,
    // and there it signs in.
    for (int field = 0; field < 2; ++field)
        ASSERT_TRUE(PressKey(Display(), login, "Return")) << "the login window never had the keyboard";
    ExpectSignedInBackOffice();
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    // The notice that the internet cannot be reached is for the agent to see; the endpoints came from
    // the settings file: the line registers at the stored server.
    std::string line;
    ASSERT_TRUE(WaitForLine(m_centre->Udp(), {"<MsgType>8001</MsgType><TelNum>" + kFenji + "</TelNum>"}, line));
    EXPECT_TRUE(WaitForLogLine({"version check at https://", "could not be reached", "offline"})) << OperationsLog();
    EXPECT_TRUE(
        WaitForLogLine({"sign-in of " + kCompany + "/" + kUser + " offline", "signed in from the stored settings"}))
        << OperationsLog();
    ExpectNoSecretInTheLog();
}

TEST_F(ProgramTest, AdministratorsDefaultsFillWhatTheUsersAppIniLacksAndTheUsersKeysWin)
{
    CallCentreOptions options;
    options.fleetDefaults = true;
    StartCallCentre(options);
    ASSERT_TRUE(m_centre->RememberAccount(true));
    Launch();

    // The cloud sign-in needs the CA that only the defaults file names, at the host that only the
    // user's file names right.
    ExpectSignedInBackOffice();
    EXPECT_TRUE(WaitForLogLine({"administrator's defaults: " + m_centre->SystemIni()})) << OperationsLog();
    EXPECT_TRUE(WaitForLogLine({"through the cloud: signed in"})) << OperationsLog();
    // The user's app.ini is left as it was.
    EXPECT_EQ(FileText(m_centre->DataDir() + "/app.ini").find("ca_file"), std::string::npos);
}

TEST_F(ProgramTest, WrongBackOfficePasswordEndsTheProgramAfterItsMessage)
{
    CallCentreOptions options;
    options.officePassword = "another-password";
    StartCallCentre(options);
    ASSERT_TRUE(m_centre->RememberAccount(true));
    Launch();

    std::string line;
    ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"checklogin\"", "\"password_ok\": false"}, line)) << ProgramLog();
    EXPECT_TRUE(WaitForLogLine({"back-office sign-in of " + kUser, "refused"})) << OperationsLog();
    // The message box over the main window: answering it ends the program, nothing else does.
    const std::string box = WaitForWindow(Display(), "提示", 30);
    ASSERT_FALSE(box.empty()) << ProgramLog();
    EXPECT_TRUE(m_program->Running());
    ASSERT_TRUE(PressKey(Display(), box, "Return")) << "the box never had the keyboard";
    int status = -1;
    ASSERT_TRUE(m_program->WaitExit(60, status)) << "answering the box did not end the program\n" << ProgramLog();
    EXPECT_EQ(status, 0);
}

TEST_F(ProgramTest, EngineThatCannotStartEndsTheProgramAfterOneMessage)
{
    StartCallCentre(CallCentreOptions{});
    ASSERT_TRUE(m_centre->RememberAccount(true));
    Launch(std::map<std::string, std::string>{{"QTWEBENGINEPROCESS_PATH", m_home.File("missing/QtWebEngineProcess")}});

    // The standard message box, titled with the program's name; no other window, no sign-in.
    const std::string box = WaitForWindow(Display(), "VelorQuillet", 60);
    ASSERT_FALSE(box.empty()) << ProgramLog();
    EXPECT_EQ(WindowsOfProcess(Display(), m_program->Pid()).size(), 1u);
    ASSERT_TRUE(PressKey(Display(), box, "Return")) << "the box never had the keyboard";
    int status = -1;
    ASSERT_TRUE(m_program->WaitExit(60, status)) << "answering the box did not end the program\n" << ProgramLog();
    std::string line;
    EXPECT_FALSE(m_centre->Office().ReadLine(line, 0)) << "the back office was reached: " << line;
    EXPECT_TRUE(WaitForLogLine({"the browser engine could not start"})) << OperationsLog();
}

// The back office takes 10 s for every attempt of its sign-in (the program gives each 5 s): the window
// answers the agent meanwhile, and closing it ends the program in order, without the message of a refused
// sign-in and without waiting for the attempts that are left.
TEST_F(ProgramTest, ClosingTheWindowWhileASlowBackOfficeSignsInEndsTheProgramCleanly)
{
    CallCentreOptions options;
    options.slowOffice = {"/admin/login/checklogin"};
    StartCallCentre(options);
    ASSERT_TRUE(m_centre->RememberAccount(true));
    Launch();

    std::string line;
    ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"checklogin\""}, line)) << ProgramLog();
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty()) << ProgramLog();
    // The close button's place is known once the window's geometry holds still.
    const auto geometry = [&] { return RunOnDisplay(Display(), {"xdotool", "getwindowgeometry", "--shell", window}); };
    std::string last = geometry();
    for (int polls = 0; polls < 100; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string now = geometry();
        if (now == last && !now.empty())
            break;
        last = now;
    }
    ClickCloseButton(window);

    int status = -1;
    ASSERT_TRUE(m_program->WaitExit(60, status)) << "the program did not end\n" << ProgramLog();
    EXPECT_EQ(status, 0) << ProgramLog();
    EXPECT_TRUE(WaitForLogLine({"vlBrowser ends"})) << OperationsLog();
    const std::string log = OperationsLog();
    EXPECT_EQ(log.find("refused"), std::string::npos) << "the sign-in went on after the close\n" << log;
    EXPECT_TRUE(WaitForLogLine({"back-office sign-in of " + kUser, "given up, the program ends"})) << log;
    EXPECT_FALSE(m_centre->Udp().ReadLine(line, 0)) << "registered after the close: " << line;
}

} // namespace
