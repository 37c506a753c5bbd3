// The main window offscreen with the real browser engine, against the local back office: the
// back-office sign-in, its messages, the status line, the call-centre link and the cookie file.

#include "ui/mainwnd.h"

#include "base/fileutil.h"
#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/workers.h"
#include "browser/browserengine.h"
#include "browser/simplehandler.h"
#include "callcenter/agentphones.h"
#include "callcenter/dialrequest.h"
#include "callcenter/dovrinsocket.h"
#include "platform/installjournal.h"
#include "platform/logfiles.h"
#include "tests/support/peerprocess.h"
#include "ui/framework/container.h"
#include "ui/framework/skinarchive.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the event loop until done() or the bound.
bool ProcessUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A bound UDP socket on a free port of 127.0.0.1 (what a second copy of the program would hold).
class BoundUdpPort
{
public:
    BoundUdpPort() : m_socket(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~BoundUdpPort() { close(m_socket); }
    int Port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

struct Shown
{
    std::wstring text;
    int type = -1;
};

class MainWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_strDataDir = WideFromUtf8(m_dir.Path() + "/");
        g_strProgramDir = g_strDataDir;
        g_bOnline = true;
        g_bDebug = false;
        SetAgentPhones("", "");
        SetMessageBoxHook([this](platform::WindowHandle, const std::wstring& text, int type) {
            m_shown.push_back({text, type});
            return m_answer;
        });
        m_udp = std::make_unique<PeerProcess>(PeerScript("callcenter_peer.py"));
        ASSERT_TRUE(m_udp->Ready());
    }

    void TearDown() override
    {
        if (m_wnd && m_wnd->IsWindow()) {
            m_wnd->Close(IDOK);
            ProcessUntil([this] { return !m_wnd->IsWindow(); });
        }
        m_wnd.reset();
        g_callCenterSocket.Close();
        SetMessageBoxHook(nullptr);
    }

    void StartBackOffice(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--user", "agent 张", "--password", "pw=1"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_office = std::make_unique<PeerProcess>(PeerScript("backoffice_peer.py"), args);
        ASSERT_TRUE(m_office->Ready());
        SessionInfo = SSessionInfo();
        SessionInfo.loginname = "agent 张";
        SessionInfo.password = "pw=1";
        SessionInfo.host = "127.0.0.1:" + std::to_string(m_office->Number());
        SessionInfo.ccip = "127.0.0.1";
        SessionInfo.serverport = std::to_string(m_udp->Number());
    }

    template <typename Window = CMainWnd> void CreateWindow()
    {
        m_wnd = std::make_unique<Window>(L"main.xml", L"CMainDlg");
        m_wnd->m_bDeleteSelf = false;
        ASSERT_TRUE(m_wnd->Create(platform::kNoWindow, g_strAppTitle, 0, 0, 800, 572));
        // The login window is not part of these tests.
        m_wnd->KillTimer(TIMER_OPEN_LOGIN);
    }

    // The login window's report of a signed-in agent; returns once the session has shown its outcome: the
    // status line's final form, a message, or the window gone.
    bool SignIn()
    {
        m_wnd->SendMessage(WM_SIGNIN_DONE, 0, 0);
        return ProcessUntil([this] {
            if (!m_shown.empty() || !m_wnd->IsWindow())
                return true;
            const std::wstring status = m_wnd->FindControl(L"label_info")->GetText();
            return status.rfind(L"[未配置座机号", 0) == 0 || status.rfind(L"[呼叫中心", 0) == 0;
        });
    }

    std::wstring StatusLine() { return m_wnd->FindControl(L"label_info")->GetText(); }

    // Reads the back office's events while the event loop runs (the browser needs it), until one holds
    // wanted; false after 30 seconds without one.
    bool WaitForOfficeEvent(const std::string& wanted, std::string& line)
    {
        for (int idle = 0; idle < 30;) {
            ProcessUntil([] { return false; }, 50);
            if (!m_office->ReadLine(line, 1))
                ++idle;
            else if (line.find(wanted) != std::string::npos)
                return true;
        }
        return false;
    }

    std::string UserIni() const { return FileText(m_dir.File("agent 张.ini")); }

    TempDir m_dir;
    std::vector<Shown> m_shown;
    int m_answer = 1; // what the agent answers a message box
    std::unique_ptr<PeerProcess> m_udp;
    std::unique_ptr<PeerProcess> m_office;
    std::unique_ptr<CMainWnd> m_wnd;
};

// Counts the key presses that reach a widget's window.
class KeyCounter : public QObject
{
public:
    explicit KeyCounter(QWidget* window) { window->installEventFilter(this); }
    int Count(int key) const { return int(std::count(m_keys.begin(), m_keys.end(), key)); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }

private:
    std::vector<int> m_keys;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count() const { return m_paints; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    int m_paints = 0;
};

// An installation that a kill left halfway through its swap is completed before the start-up deletes aside
// files, one of which is the only copy of a file; while an installation runs, its files are left alone.
TEST_F(MainWndTest, StartUpCompletesAnUnfinishedInstallationBeforeDeletingAsideFiles)
{
    const std::string program = m_dir.Path();
    const std::string staging = platform::InstallStagingFolder(program);
    ASSERT_TRUE(platform::MakeFolderPath(staging, 0700));
    platform::SInstallPlan plan;
    for (const std::string name : {"a.txt", "b.txt"}) {
        ASSERT_TRUE(WriteWholeFile(program + "/" + name, "old " + name));
        ASSERT_TRUE(WriteWholeFile(staging + "/" + name, "new " + name));
        plan.files.push_back({name, name + ".[tmpfile].0123456789ABCDEF0123456789ABCDEF",
                              platform::FileIdentity(staging + "/" + name),
                              platform::FileIdentity(program + "/" + name)});
    }
    {
        // a.txt swapped in, its old copy under its aside name; b.txt still staged.
        const platform::CInstallLock lock(program, true);
        ASSERT_TRUE(platform::WriteInstallJournal(lock, platform::EInstallPhase::Swapping, plan));
        std::string failed;
        ASSERT_TRUE(platform::SwapInNewFiles(lock, {{}, {plan.files.front()}}, failed));
    }
    const std::string aside = program + "/" + plan.files.front().aside;
    {
        const platform::CInstallLock running(program, false);
        ASSERT_TRUE(running.Held());
        CreateWindow();
        EXPECT_EQ(FileText(aside), "old a.txt");
        EXPECT_EQ(FileText(program + "/b.txt"), "old b.txt");
        m_wnd->Close(IDOK);
        ProcessUntil([this] { return !m_wnd->IsWindow(); });
        m_wnd.reset();
    }
    CreateWindow();
    EXPECT_EQ(FileText(program + "/a.txt"), "new a.txt");
    EXPECT_EQ(FileText(program + "/b.txt"), "new b.txt");
    EXPECT_FALSE(PathExists(aside));
    EXPECT_FALSE(PathExists(platform::InstallWorkFolder(program)));
}

TEST_F(MainWndTest, F5ReloadsOnceWhereverTheFocusIsAndNotWithAlt)
{
    StartBackOffice();
    CreateWindow();
    m_wnd->ShowWindow();
    QWebEngineView* browser = m_wnd->WebDlg().Handler()->GetBrowser();
    ASSERT_NE(browser, nullptr);
    const std::string page = "http://" + SessionInfo.host + "/admin/index";
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    m_wnd->WebDlg().LoadUrl(page);
    ASSERT_TRUE(loaded.wait(20000));
    ASSERT_TRUE(ProcessUntil([browser] { return browser->focusProxy() != nullptr; }));
    KeyCounter keysAtWindow(m_wnd->GetWidget());

    const struct
    {
        const char* name;
        bool inBrowser;
        Qt::KeyboardModifiers modifiers;
        int reloads;
    } rows[] = {
        {"F5 in the page", true, {}, 1},
        {"Ctrl+F5 in the page", true, Qt::ControlModifier, 1},
        {"Alt+F5 in the page", true, Qt::AltModifier, 0},
        {"F5 on the window", false, {}, 1},
        {"Ctrl+F5 on the window", false, Qt::ControlModifier, 1},
        {"Alt+F5 on the window", false, Qt::AltModifier, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* target = row.inBrowser ? browser->focusProxy() : m_wnd->GetWidget();
        std::string line;
        while (m_office->ReadLine(line, 0)) {
        }
        const int f5Before = keysAtWindow.Count(Qt::Key_F5);
        const int f6Before = keysAtWindow.Count(Qt::Key_F6);
        loaded.clear();
        QTest::keyClick(target, Qt::Key_F5, row.modifiers);
        // A key the page leaves alone comes back to the window after it: once F6 is back, so is F5.
        QTest::keyClick(target, Qt::Key_F6);
        ASSERT_TRUE(ProcessUntil([&] { return keysAtWindow.Count(Qt::Key_F6) > f6Before; }));
        if (row.inBrowser) {
            EXPECT_EQ(keysAtWindow.Count(Qt::Key_F5), f5Before) << "the page's F5 reached the window";
        }
        if (row.reloads > 0) {
            ASSERT_TRUE(loaded.wait(20000));
        }
        // A marker load ends the row: the back office has seen every reload asked for before it.
        loaded.clear();
        m_wnd->WebDlg().LoadUrl(page + "?marker");
        ASSERT_TRUE(ProcessUntil([&] { return !loaded.isEmpty() && browser->url().query() == "marker"; }));
        int pages = 0;
        while (m_office->ReadLine(line, 0))
            pages += line.find("\"page\"") != std::string::npos ? 1 : 0;
        EXPECT_EQ(pages, row.reloads + 1);
    }
}

TEST_F(MainWndTest, ClosingDuringACallAsksTheAgentFirst)
{
    const std::string started = "<MsgType>6003</MsgType><TellGUID>G-1</TellGUID>";
    const std::string ended = "<MsgType>6007</MsgType>";
    const struct
    {
        const char* name;
        std::vector<std::string> datagrams; // "dial" places a call through the dial entry
        bool fromDesktop;                   // the desktop's close (Alt+F4) instead of the close button
        int answer;
        bool asked;
        bool closes;
    } rows[] = {
        {"no call: closes without a question", {}, false, 1, false, true},
        {"the server's 6003: Cancel keeps the window", {started}, false, IDCANCEL, true, false},
        {"the server's 6003: OK closes", {started}, false, IDOK, true, true},
        {"a dial request starts the call", {"dial"}, false, IDCANCEL, true, false},
        {"the desktop's close asks too", {"dial", started}, true, IDCANCEL, true, false},
        {"6007 ends the call: no question", {"dial", started, ended}, false, IDCANCEL, false, true},
        {"6008 ends it as well", {started, "<MsgType>6008</MsgType>"}, false, IDCANCEL, false, true},
    };
    StartBackOffice();
    // A dial is a call once its datagram has gone out to the call centre.
    ASSERT_TRUE(g_callCenterSocket.Open(0));
    int dials = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CreateWindow();
        m_wnd->ShowWindow();
        for (const std::string& datagram : row.datagrams) {
            if (datagram == "dial") {
                // Each its own call: the same link again at once would be a double click.
                DialFromUrl("qlt:callee=139&rec-id=R" + std::to_string(++dials));
            } else {
                m_wnd->Session().Link().ReceiveDatagram(SessionInfo.ccip, datagram);
                const bool ends = datagram.find("600") != std::string::npos && datagram != started;
                ASSERT_TRUE(ProcessUntil([&] { return m_wnd->Session().Link().IsCallInProgress() != ends; }));
            }
        }
        m_shown.clear();
        m_answer = row.answer;
        if (row.fromDesktop)
            m_wnd->GetWidget()->close();
        else
            m_wnd->Close(2);
        ASSERT_TRUE(ProcessUntil([&] { return !m_wnd->IsWindow() || !m_shown.empty(); }));
        EXPECT_EQ(!m_shown.empty(), row.asked);
        if (!m_shown.empty()) {
            EXPECT_EQ(m_shown[0].type, 1);
            EXPECT_EQ(m_shown[0].text, L"正在通话中，现在关闭将丢失本次通话的记录。确定要关闭吗？");
        }
        EXPECT_EQ(!m_wnd->IsWindow(), row.closes);
        m_answer = 1;
        if (m_wnd->IsWindow()) {
            // The question comes back at the next close; OK ends it.
            m_shown.clear();
            m_wnd->Close(2);
            ASSERT_TRUE(ProcessUntil([&] { return !m_wnd->IsWindow(); }));
            EXPECT_EQ(m_shown.size(), 1u);
        }
        m_wnd.reset();
    }
}

// The end of the desktop session (WM_END_SESSION, from SIGTERM, SIGINT or SIGHUP) closes the window as its
// close button does, but nobody is asked, not even during a call; the agent's cookie file is written.
TEST_F(MainWndTest, EndOfTheSessionClosesWithoutAQuestionEvenDuringACall)
{
    const std::string started = "<MsgType>6003</MsgType><TellGUID>G-1</TellGUID>";
    StartBackOffice();
    for (const bool inCall : {false, true}) {
        SCOPED_TRACE(inCall ? "during a call" : "no call");
        std::remove(m_dir.File("agent 张.cookie").c_str());
        CreateWindow();
        m_wnd->ShowWindow();
        if (inCall) {
            m_wnd->Session().Link().ReceiveDatagram(SessionInfo.ccip, started);
            ASSERT_TRUE(ProcessUntil([&] { return m_wnd->Session().Link().IsCallInProgress(); }));
        }
        m_shown.clear();
        m_answer = IDCANCEL;
        ASSERT_TRUE(platform::PostMessage(m_wnd->GetHWND(), WM_END_SESSION));
        ASSERT_TRUE(ProcessUntil([&] { return !m_wnd->IsWindow() || !m_shown.empty(); }));
        EXPECT_TRUE(m_shown.empty()) << "the agent was asked";
        EXPECT_FALSE(m_wnd->IsWindow());
        struct stat info
        {
        };
        EXPECT_EQ(stat(m_dir.File("agent 张.cookie").c_str(), &info), 0) << "no cookie file written";
        m_answer = 1;
        m_wnd.reset();
    }
}

TEST_F(MainWndTest, BeforeSignInTheStatusLineIsEmptyAndAFailedSignInChangesNothing)
{
    StartBackOffice();
    CreateWindow();
    EXPECT_FALSE(m_wnd->GetWidget()->isVisible());
    EXPECT_EQ(m_wnd->GetWindowText(), g_strAppTitle + L" - [版本 " + WideFromUtf8(g_version) + L"]");
    CControlUI* status = m_wnd->FindControl(L"label_info");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetText(), L"");

    m_wnd->SendMessage(WM_SIGNIN_DONE, 1, 0);
    EXPECT_FALSE(m_wnd->GetWidget()->isVisible());
    EXPECT_EQ(status->GetText(), L"");
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(MainWndTest, ClosingBeforeAnyoneSignedInWritesNoCookieFile)
{
    SessionInfo = SSessionInfo(); // the agent gave up at the login window
    CreateWindow();
    m_wnd->Close(2);
    ASSERT_TRUE(ProcessUntil([this] { return !m_wnd->IsWindow(); }));
    struct stat info
    {
    };
    EXPECT_NE(stat(m_dir.File(".cookie").c_str(), &info), 0) << "a cookie file named after nobody";
}

TEST_F(MainWndTest, TrayClicksToggleTheWindowAndMaximiseDropsTheContentBorder)
{
    StartBackOffice();
    CreateWindow();
    QWidget* widget = m_wnd->GetWidget();
    m_wnd->ShowWindow(true);
    ASSERT_TRUE(widget->isVisible());

    constexpr std::intptr_t kLeftButtonDown = 0x201;
    constexpr std::intptr_t kLeftButtonUp = 0x202;
    m_wnd->SendMessage(WM_TRAYICON, 128, kLeftButtonDown);
    EXPECT_TRUE(widget->isVisible()) << "only the button's release acts";
    m_wnd->SendMessage(WM_TRAYICON, 128, kLeftButtonUp);
    EXPECT_FALSE(widget->isVisible());
    m_wnd->SendMessage(WM_TRAYICON, 128, kLeftButtonUp);
    EXPECT_TRUE(widget->isVisible());

    auto* content = m_wnd->FindControl<CContainerUI>(L"vlayout_main");
    ASSERT_NE(content, nullptr);
    for (const auto& [button, inset] : {std::pair<const wchar_t*, QMargins>{L"maxbtn", QMargins(0, 0, 0, 0)},
                                        {L"restorebtn", QMargins(1, 1, 1, 1)},
                                        {L"maxbtn", QMargins(0, 0, 0, 0)},
                                        {L"minbtn", QMargins(1, 1, 1, 1)}}) {
        TNotifyUI click;
        click.sType = L"click";
        click.sName = button;
        click.pSender = m_wnd->FindControl(button);
        m_wnd->Notify(click);
        EXPECT_EQ(content->GetInset(), inset) << Utf8FromWide(button);
    }
}

// The tray icon's context menu of the live window, and one of its entries.
QMenu* TrayMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("tray_menu"))
            return qobject_cast<QMenu*>(widget);
    return nullptr;
}

QAction* TrayAction(const char* name)
{
    QMenu* menu = TrayMenu();
    return menu ? menu->findChild<QAction*>(QLatin1String(name)) : nullptr;
}

TEST_F(MainWndTest, TrayMenuShowsTheWindowAndQuitsAsTheCloseButtonDoes)
{
    StartBackOffice();
    CreateWindow();
    QWidget* widget = m_wnd->GetWidget();
    QMenu* menu = TrayMenu();
    ASSERT_NE(menu, nullptr);
    QAction* show = TrayAction("tray_show");
    QAction* quit = TrayAction("tray_quit");
    ASSERT_NE(show, nullptr);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(show->text(), QString::fromUtf8("显示"));
    EXPECT_EQ(quit->text(), QString::fromUtf8("退出"));

    // Shown from hidden, and from the taskbar keeping the maximised state.
    show->trigger();
    EXPECT_TRUE(widget->isVisible());
    widget->showMaximized();
    widget->showMinimized();
    show->trigger();
    EXPECT_FALSE(widget->isMinimized());
    EXPECT_TRUE(widget->isMaximized());

    // While a modal window waits for an answer, both entries wait too.
    {
        QWidget modal;
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        ASSERT_TRUE(ProcessUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        emit menu->aboutToShow();
        EXPECT_FALSE(show->isEnabled());
        EXPECT_FALSE(quit->isEnabled());
        quit->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_wnd->IsWindow());
    }
    ASSERT_TRUE(ProcessUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    emit menu->aboutToShow();
    EXPECT_TRUE(show->isEnabled());
    EXPECT_TRUE(quit->isEnabled());

    // During a call the close button's question comes first: Cancel keeps the window, OK ends it.
    ASSERT_TRUE(g_callCenterSocket.Open(0));
    DialFromUrl("qlt:callee=139&rec-id=R1");
    ASSERT_TRUE(ProcessUntil([&] { return m_wnd->Session().Link().IsCallInProgress(); }));
    m_shown.clear();
    m_answer = IDCANCEL;
    quit->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return !m_shown.empty(); }));
    EXPECT_EQ(m_shown[0].text, L"正在通话中，现在关闭将丢失本次通话的记录。确定要关闭吗？");
    EXPECT_TRUE(m_wnd->IsWindow());
    m_answer = IDOK;
    TrayAction("tray_quit")->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return !m_wnd->IsWindow(); }));
    EXPECT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(TrayMenu(), nullptr) << "the menu goes with the window";
}

TEST_F(MainWndTest, TrayQuitWithoutACallClosesWithoutAQuestion)
{
    StartBackOffice();
    CreateWindow();
    m_wnd->ShowWindow();
    m_shown.clear();
    ASSERT_NE(TrayAction("tray_quit"), nullptr);
    TrayAction("tray_quit")->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return !m_wnd->IsWindow(); }));
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(MainWndTest, WrongPasswordShowsTheExitTextForTheWayTheAgentSignedIn)
{
    for (const bool online : {true, false}) {
        m_shown.clear();
        StartBackOffice({"--password", "other"});
        g_bOnline = online;
        CreateWindow();
        ASSERT_TRUE(SignIn());
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].type, MB_TYPE_OK);
        EXPECT_EQ(m_shown[0].text, online ? L"请求不到要前往的链接地址，用户名或密码可能不正确，软件将退出！"
                                          : L"无法连接外网，直接登录内网时用户名或密码可能不正确，软件将退出！");
        // The window closes, which ends the program; its cookie file is written even so.
        ASSERT_TRUE(ProcessUntil([this] { return !m_wnd->IsWindow(); }));
        struct stat info
        {
        };
        ASSERT_EQ(stat(m_dir.File("agent 张.cookie").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        m_wnd.reset();
    }
}

TEST_F(MainWndTest, NoNumbersLeaveTheLinkClosedAndShowTheFirstStatusForm)
{
    StartBackOffice({"--phone", "", "--fenji", ""});
    SessionInfo.localport = "9000";
    CreateWindow();
    ASSERT_TRUE(SignIn());

    EXPECT_TRUE(m_shown.empty());
    EXPECT_FALSE(m_wnd->Session().IsLinkOpen());
    EXPECT_FALSE(m_wnd->FindControl(L"label_nettip")->IsVisible()) << "the cloud was reachable";
    EXPECT_EQ(m_wnd->FindControl(L"label_info")->GetText(), L"[未配置座机号 | 未注册呼叫 | 内网地址 http://" +
                                                                WideFromUtf8(SessionInfo.host) +
                                                                L" | userid 17 | seatid 305]");
    const std::string ini = UserIni();
    EXPECT_NE(ini.find("localport=9000"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("telnum"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("fenji"), std::string::npos) << ini;
}

TEST_F(MainWndTest, SecondCopyHoldingThePortGetsTheLinkMessageAndThePageStillOpens)
{
    BoundUdpPort taken;
    StartBackOffice({"--phone", "", "--fenji", "8001"});
    SessionInfo.localport = std::to_string(taken.Port());
    CreateWindow();
    ASSERT_TRUE(SignIn());

    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, L"连接callcenter失败，请检查是否开启了多个VelorQuillet浏览器程序！");
    EXPECT_FALSE(m_wnd->Session().IsLinkOpen());
    std::string line;
    ASSERT_TRUE(WaitForOfficeEvent("\"page\"", line));
    EXPECT_NE(line.find("\"signed_in\": true"), std::string::npos) << line;
}

// The back office takes 10 s for every attempt (the program gives each one 5 s): the requests run off the
// window's thread, so the window repaints meanwhile and its status line follows the attempts.
TEST_F(MainWndTest, SlowBackOfficeLeavesAWindowThatRepaintsAndShowsItsProgress)
{
    StartBackOffice({"--slow", "/admin/login/checklogin=10"});
    CreateWindow();
    QWidget* widget = m_wnd->GetWidget();
    PaintCounter paints(widget);
    m_wnd->SendMessage(WM_SIGNIN_DONE, 0, 0);
    const std::wstring signingIn = L"[正在登录业务系统 http://" + WideFromUtf8(SessionInfo.host);
    EXPECT_EQ(StatusLine(), signingIn + L"…]");
    EXPECT_TRUE(widget->isVisible()) << "the window shows at once";

    std::string line;
    ASSERT_TRUE(WaitForOfficeEvent("\"checklogin\"", line)) << "the sign-in did not reach the back office";
    // The back office holds the answer now; the window still paints what changes.
    const int before = paints.Count();
    widget->update();
    ASSERT_TRUE(ProcessUntil([&] { return paints.Count() > before; })) << "no repaint while the sign-in runs";
    ASSERT_TRUE(ProcessUntil([&] { return StatusLine() == signingIn + L"，第2次尝试…]"; }))
        << Utf8FromWide(StatusLine());
    EXPECT_TRUE(m_shown.empty());
}

// A main window that the agent closes as soon as the browser is to take the back office's cookies: the
// close arrives while the hand-off waits for the browser's cookie store.
class ClosedInTheCookieHandOff : public CMainWnd
{
public:
    using CMainWnd::CMainWnd;

protected:
    bool HandCookiesToBrowser(const std::string& host, const std::string& pairs) override
    {
        Close(IDOK);
        return CMainWnd::HandCookiesToBrowser(host, pairs);
    }
};

// Whenever the agent closes the window, the session's steps after it change nothing: no message, no
// link, no registration, no numbers, and its worker stops when the program ends.
TEST_F(MainWndTest, ClosingWhileTheSessionRunsEndsItCleanly)
{
    const struct
    {
        const char* name;
        std::vector<std::string> office;
        const char* closeAtEvent; // the back office's event line; nullptr: while the cookies go to the browser
    } rows[] = {
        {"while the sign-in waits for its answer", {"--slow", "/admin/login/checklogin=10"}, "\"checklogin\""},
        {"while the cookies go to the browser", {}, nullptr},
        {"while the phone query waits for its answer", {"--slow", "/api/userinfo/userphone=10"}, "\"userphone\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> office = {"--phone", "", "--fenji", "8001"};
        office.insert(office.end(), row.office.begin(), row.office.end());
        StartBackOffice(office);
        SessionInfo.localport = std::to_string(BoundUdpPort().Port());
        SetAgentPhones("", "");
        m_shown.clear();
        if (row.closeAtEvent)
            CreateWindow();
        else
            CreateWindow<ClosedInTheCookieHandOff>();
        m_wnd->SendMessage(WM_SIGNIN_DONE, 0, 0);
        if (row.closeAtEvent) {
            std::string line;
            ASSERT_TRUE(WaitForOfficeEvent(row.closeAtEvent, line));
            m_wnd->Close(IDOK);
        }
        ASSERT_TRUE(ProcessUntil([this] { return !m_wnd->IsWindow(); }));

        // The program's end asks the workers to stop: a held request ends at once.
        RequestWorkersStop();
        // Left alone, the held request and its retries would take 18 s.
        EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(10))) << "the session's worker did not stop";
        AllowWorkersAgain();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(m_shown.empty()) << Utf8FromWide(m_shown.empty() ? L"" : m_shown[0].text);
        EXPECT_FALSE(m_wnd->Session().IsLinkOpen());
        EXPECT_FALSE(g_callCenterSocket.IsOpen());
        std::string phone;
        std::string fenji;
        GetAgentPhones(phone, fenji);
        EXPECT_EQ(fenji, "") << "the numbers of a closed session were taken";
        std::string line;
        EXPECT_FALSE(m_udp->ReadLine(line, 0)) << "registered: " << line;
        while (!row.closeAtEvent && m_office->ReadLine(line, 0))
            EXPECT_EQ(line.find("\"page\""), std::string::npos) << "the start page was opened: " << line;
        m_wnd.reset();
        g_callCenterSocket.Close();
    }
}

TEST_F(MainWndTest, SignInWithAnExtensionOnlyRegistersItAndShowsTheNumbers)
{
    StartBackOffice({"--phone", "", "--fenji", "8001"});
    int localPort = 0;
    {
        BoundUdpPort probe;
        localPort = probe.Port();
    }
    SessionInfo.localport = std::to_string(localPort);
    g_bDebug = true;
    g_bOnline = false; // signed in offline: the notice shows
    CreateWindow();
    ASSERT_TRUE(SignIn());

    EXPECT_TRUE(m_shown.empty());
    EXPECT_TRUE(m_wnd->FindControl(L"label_nettip")->IsVisible());
    EXPECT_TRUE(m_wnd->GetWidget()->isVisible());
    EXPECT_TRUE(m_wnd->Session().IsLinkOpen());
    EXPECT_EQ(m_wnd->GetWindowText(), L"[agent 张] - " + g_strAppTitle + L" - [版本 " + WideFromUtf8(g_version) + L"]");
    const std::string ini = UserIni();
    for (const std::string& entry :
         std::vector<std::string>{"ccip=127.0.0.1", "localip=" + SessionInfo.host, "localport=" + SessionInfo.localport,
                                  "telnum=", "fenji=8001"})
        EXPECT_NE(ini.find(entry), std::string::npos) << entry << " in " << ini;

    // The server confirms the registration; the status line follows.
    std::string line;
    ASSERT_TRUE(m_udp->ReadLine(line, 20));
    EXPECT_NE(line.find("<MsgType>8001</MsgType><TelNum>8001</TelNum><AgentPORT>" + SessionInfo.localport),
              std::string::npos)
        << line;
    const std::wstring expected = L"[呼叫中心 127.0.0.1:" + WideFromUtf8(SessionInfo.serverport) + L" | 本地端口 " +
                                  WideFromUtf8(SessionInfo.localport) +
                                  L" | 无座机-8001 | 注册成功 | 内网地址 http://" + WideFromUtf8(SessionInfo.host) +
                                  L" | userid 17 | seatid 305 | 测试版]";
    ASSERT_TRUE(ProcessUntil([&] { return m_wnd->FindControl(L"label_info")->GetText() == expected; }))
        << Utf8FromWide(m_wnd->FindControl(L"label_info")->GetText());

    // The browser opened the start page signed in, with the session the sign-in set.
    ASSERT_TRUE(WaitForOfficeEvent("\"page\"", line));
    EXPECT_NE(line.find("\"signed_in\": true"), std::string::npos) << line;

    // The refresh button and F5 on the window each reload the page once.
    TNotifyUI click;
    click.sType = L"click";
    click.sName = L"refreshbtn";
    click.pSender = m_wnd->FindControl(L"refreshbtn");
    m_wnd->Notify(click);
    ASSERT_TRUE(WaitForOfficeEvent("\"page\"", line)) << "no reload after the refresh button";
    m_wnd->SendMessage(WM_KEYDOWN, VK_F5, 0);
    ASSERT_TRUE(WaitForOfficeEvent("\"page\"", line)) << "no reload after F5";

    // At close, the browser's cookies of the back office go to the agent's cookie file, owner-only.
    m_wnd->Close(IDOK);
    ASSERT_TRUE(ProcessUntil([this] { return !m_wnd->IsWindow(); }));
    const std::string cookies = FileText(m_dir.File("agent 张.cookie"));
    EXPECT_EQ(cookies.rfind(".127.0.0.1\tTRUE\t/\tFALSE\t", 0), 0u) << cookies;
    EXPECT_NE(cookies.find("\tBOSESSID\t"), std::string::npos) << cookies;
    struct stat info
    {
    };
    ASSERT_EQ(stat(m_dir.File("agent 张.cookie").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    g_bDebug = false;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    PrepareBrowserEngine();
    QApplication app(argc, argv);
    TempDir engineDir;
    LoadSkin();
    if (!InitBrowserEngine(WideFromUtf8(engineDir.Path() + "/"), [](const std::string&) {})) {
        fprintf(stderr, "the browser engine did not start\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    // The sessions' workers are joined, as the program's end does.
    WaitForWorkers(std::chrono::seconds(30));
    ShutdownBrowserEngine();
    return result;
}
