/*
 * Drives the real login window through its controls against a peer process that plays the sign-in
 * and update services, and checks what is shown, sent and stored. LoginWindowTest::Open creates
 * the window, waits for the version gate to let it show and looks up the controls; tests then
 * click, type and wait on conditions. Results are read from the peer's requests, the recorded
 * message boxes and the messages the parent window received. The session, the online flag, the
 * accounts and the message boxes are global state, so SetUp resets them for each test. The
 * autologin tests create the window themselves, because their sign-in starts before the gate.
 */
#include "ui/loginwnd.h"

#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "base/workers.h"
#include "net/signin.h"
#include "platform/profile.h"
#include "storage/accountstore.h"
#include "storage/appconfig.h"
#include "tests/signin/signintest.h"
#include "ui/framework/button.h"
#include "ui/framework/combo.h"
#include "ui/framework/edit.h"
#include "ui/framework/messageloop.h"
#include "ui/framework/option.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

const std::string kSignInPath = "/mcall/callcenter/call";
const std::string kCheckPath = "/mupdate/update/update";

// Builds the value of the peer's --route option, for example /mcall/callcenter/call={"body":
// "..."}. The JSON describes the answer; a list of objects gives successive answers.
std::string Route(const std::string& path, const std::string& json)
{
    return path + "=" + json;
}

// The next request the peer reports for path (others are skipped); false when none comes in time.
bool NextRequestTo(PeerProcess& peer, const std::string& path, PeerRequest& request, int timeoutSeconds = 30)
{
    // Reading consumes requests, so the skipped ones are lost to later calls. The timeout applies
    // to each read, so the total wait can be longer when other requests keep coming.
    while (ReadRequest(peer, request, timeoutSeconds)) {
        if (request.path == path)
            return true;
    }
    return false;
}

bool IsTopLevelShown(const char* className)
{
    // The gate's window is created by the code under test, so no test has a pointer to it and it
    // is found by its object name.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == className && widget->isVisible())
            return true;
    }
    return false;
}

// Counts how often the login window became visible.
class ShowCounter : public QObject
{
public:
    // Installed on the application rather than on a window, so it also counts shows of a login
    // window the test has no pointer to, as with RunLoginWindow.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is looked at only for widgets: the program's own window messages, posted by workers,
        // belong to their dispatcher, which reads them first.
        if (watched->isWidgetType() && event->type() == QEvent::Show && watched->objectName() == "CLoginWnd")
            ++shows;
        // Returning false passes the event on, so counting does not change what the window does.
        return false;
    }
};

// Keeps the window's handle beside its pointer: once the window may have closed, the handle can
// still be asked whether it exists, while m_login must not be used.
class LoginWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MessageBoxes::Get().Reset();
        ClearAccounts();
        // The version check clears this flag when the update service is unreachable, so a test
        // that went offline would otherwise affect the next one.
        g_bOnline = true;
        SessionInfo = SSessionInfo();
        // One time base per test, so account ages differ by exactly the offsets given and their
        // order does not depend on how fast the test runs.
        m_now = static_cast<long long>(std::time(nullptr));
    }

    void TearDown() override
    {
        // Closes a window that the test left open and waits until it is gone, so that it cannot
        // act during the next test. For a window already closed only the message boxes are reset,
        // which makes a second call harmless.
        if (platform::IsWindow(m_handle)) {
            platform::PostMessage(m_handle, WM_CLOSE, 2, 0);
            EXPECT_TRUE(WaitUntil([&] { return !platform::IsWindow(m_handle); }));
        }
        MessageBoxes::Get().Reset();
    }

    // Opens the login window the way the main window does, without blocking in its modal run, and waits
    // until the version gate has let it show itself.
    void Open(std::vector<std::string> peerArgs = {})
    {
        // The peer has to be there before Create, because the window may send its first requests
        // from then on.
        m_cloud = StartCloudPeer(std::move(peerArgs));
        m_login = new CLoginWnd(m_parent.Handle());
        ASSERT_TRUE(m_login->Create(m_parent.Handle(), L"登录Quillet浏览器", 0, 0, 900, 400));
        m_handle = m_login->GetHWND();
        m_login->CenterWindow();
        ASSERT_TRUE(WaitUntil([&] { return m_login->GetWidget()->isVisible(); })) << "the gate did not let it show";
        // Focus checks such as hasFocus depend on the window being active, and visible does not
        // yet mean active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_login->GetWidget()));
        m_company = m_login->FindControl<CEditUI>(L"schoolid");
        m_name = m_login->FindControl<CEditUI>(L"uname");
        m_list = m_login->FindControl<CComboUI>(L"combo_uname");
        m_password = m_login->FindControl<CEditUI>(L"password");
        m_remember = m_login->FindControl<COptionUI>(L"rememberpwd");
        m_button = m_login->FindControl<CButtonUI>(L"btn_login");
        ASSERT_TRUE(m_company && m_name && m_list && m_password && m_remember && m_button);
    }

    void Choose(int index)
    {
        Click(m_list); // the arrow side: the user-name edit floats over the text part
        ASSERT_TRUE(WaitUntil([&] { return m_list->GetDropDown() != nullptr; }));
        QWidget* list = m_list->GetDropDown();
        // 1 + 18 * index is the top of the entry and 9 is half its height: index 0 is clicked at y
        // 10, index 1 at y 28. A change to the list's entry height must be followed here.
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(list->width() / 2, 1 + 18 * index + 9));
    }

    std::vector<std::wstring> ListEntries() const
    {
        std::vector<std::wstring> names;
        for (int i = 0; i < m_list->GetCount(); ++i)
            names.push_back(m_list->GetItemAt(i)->GetText());
        return names;
    }

    // Asks by handle, so it stays valid after the window object has gone.
    bool Closed() const { return !platform::IsWindow(m_handle); }

    long long m_now = 0;
    ParentWindow m_parent;
    std::unique_ptr<PeerProcess> m_cloud;
    CLoginWnd* m_login = nullptr;
    platform::WindowHandle m_handle = platform::kNoWindow;
    CEditUI* m_company = nullptr;
    CEditUI* m_name = nullptr;
    CComboUI* m_list = nullptr;
    CEditUI* m_password = nullptr;
    COptionUI* m_remember = nullptr;
    CButtonUI* m_button = nullptr;
};

// The arguments after the password are the remember flag, the autologin flag and the time of use.
// Company 1002 holds the newest account, so the window starts with it.
TEST_F(LoginWindowTest, OffersTheNewestCompanyAndSwitchesListWhenAnotherCompanyIsTyped)
{
    StoreAccount("1001", "alice", "a-pass", 1, 0, m_now - 86400);
    StoreAccount("1001", "bob", "b-pass", 0, 0, m_now - 90000);
    // Stored before carol but 10 seconds older, so the expected list of carol, then dave is not
    // simply the order of storing.
    StoreAccount("1002", "dave", "d-pass", 0, 0, m_now - 10);
    StoreAccount("1002", "carol", "c-pass", 1, 0, m_now);
    Open();

    EXPECT_EQ((std::vector<std::wstring>{L"carol", L"dave"}), ListEntries());
    EXPECT_EQ(L"carol", m_name->GetText());
    EXPECT_EQ(L"1002", m_company->GetText());
    EXPECT_EQ(L"c-pass", m_password->GetText());
    EXPECT_TRUE(m_remember->IsSelected());

    // Selected so that the typed id replaces 1002 instead of being added to it.
    m_company->GetLineEdit()->selectAll();
    Type(m_company, "1001");
    EXPECT_EQ((std::vector<std::wstring>{L"alice", L"bob"}), ListEntries());
    EXPECT_EQ(L"alice", m_name->GetText());
    EXPECT_EQ(L"a-pass", m_password->GetText());
    EXPECT_TRUE(m_remember->IsSelected());

    Type(m_company, "9"); // "10019": nobody
    EXPECT_EQ(0, m_list->GetCount());
    EXPECT_EQ(L"", m_name->GetText());
    EXPECT_EQ(L"", m_password->GetText());
    EXPECT_FALSE(m_remember->IsSelected());
    EXPECT_TRUE(MessageBoxes::Get().Shown().empty());
}

TEST_F(LoginWindowTest, ChoosingAnAccountFillsOnlyARememberedPasswordAndKeepsTheOption)
{
    StoreAccount("1002", "carol", "c-pass", 1, 0, m_now);
    // A password is stored but the remember flag is off, so choosing dave has to leave the
    // password edit empty.
    StoreAccount("1002", "dave", "d-pass", 0, 0, m_now - 10);
    Open();

    Choose(1);
    EXPECT_EQ(L"dave", m_name->GetText());
    EXPECT_EQ(L"", m_password->GetText());
    EXPECT_TRUE(m_remember->IsSelected()) << "choosing does not change the remember option";
    EXPECT_FALSE(m_list->GetItemAt(1)->IsSelected()) << "the chosen entry loses its highlight";
    EXPECT_EQ(1, m_list->GetCurSel());

    // With the option unticked by hand, choosing carol still fills her password but does not tick
    // it again: the option decides nothing about filling here, and choosing does not touch it.
    Click(m_remember);
    EXPECT_FALSE(m_remember->IsSelected());
    Choose(0);
    EXPECT_EQ(L"carol", m_name->GetText());
    EXPECT_EQ(L"c-pass", m_password->GetText());
    EXPECT_FALSE(m_remember->IsSelected());

    // The focus goes on to the user-name edit once the choice is made.
    EXPECT_TRUE(WaitUntil([&] { return m_name->GetLineEdit()->hasFocus(); }));

    Type(m_name, "x");
    EXPECT_EQ(L"carolx", m_name->GetText());
    EXPECT_EQ(L"", m_password->GetText()) << "typing a user name empties the password";
}

TEST_F(LoginWindowTest, ValidatesTheFieldsInOrderAndSendsNothing)
{
    struct Row
    {
        const char* what;
        std::string company, name, password;
        std::wstring message;
        int field; // 0 company, 1 name, 2 password
    };
    // The first row fails all three checks, yet only the company is reported, which shows the
    // order. The rows with blanks show that a text of spaces counts as empty.
    const Row rows[] = {
        {"all empty", "", "", "", L"请输入企业编号！", 0},
        {"blank company", "  ", "erin", "pw", L"请输入企业编号！", 0},
        {"no user name", "1001", "", "pw", L"请输入用户名称！", 1},
        {"password of blanks", "1001", "erin", "   ", L"请输入用户密码！", 2},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for each row, so entry 0 and the count of one belong to this row alone.
        MessageBoxes::Get().Reset();
        m_company->SetText(WideFromUtf8(row.company));
        m_name->SetText(WideFromUtf8(row.name));
        m_password->SetText(WideFromUtf8(row.password));
        Click(m_button);
        ASSERT_EQ(1u, MessageBoxes::Get().Shown().size());
        EXPECT_EQ(row.message, MessageBoxes::Get().Shown()[0].text);
        EXPECT_EQ(0, MessageBoxes::Get().Shown()[0].type);
        EXPECT_EQ(m_handle, MessageBoxes::Get().Shown()[0].parent);
        CEditUI* fields[] = {m_company, m_name, m_password};
        // Waited for rather than checked at once, as the focus may arrive only after the message
        // box has been dealt with.
        EXPECT_TRUE(WaitUntil([&] { return fields[row.field]->GetLineEdit()->hasFocus(); }));
        EXPECT_FALSE(m_login->IsSigningIn());
        EXPECT_TRUE(m_button->IsEnabled());
    }
    PeerRequest request;
    // Requests to other paths, such as the version check, are skipped; a second without any
    // request ends the search with false.
    EXPECT_FALSE(NextRequestTo(*m_cloud, kSignInPath, request, 1));
}

TEST_F(LoginWindowTest, EnterWalksThroughTheFieldsAndSignsInWithTrimmedTexts)
{
    Open();
    Type(m_company, " 1001 ");
    PressEnter(m_company);
    EXPECT_TRUE(m_name->GetLineEdit()->hasFocus());
    Type(m_name, "erin");
    PressEnter(m_name);
    EXPECT_TRUE(m_password->GetLineEdit()->hasFocus());
    Type(m_password, "  secret\t ");
    EXPECT_FALSE(m_remember->IsSelected()) << "typing a company id unticks the remember option";
    // Ticked only now, because typing the company id earlier would have cleared it again.
    Click(m_remember);
    PressEnter(m_password);

    PeerRequest request;
    ASSERT_TRUE(NextRequestTo(*m_cloud, kSignInPath, request));
    // The blanks and the tab around the typed texts are gone: the digest is that of "secret". The
    // request carries the digest, while SessionInfo below keeps the password itself.
    EXPECT_EQ("data=companyid=1001,loginname=erin,password=" + PasswordDigest("secret") + ",version=1", request.body);

    ASSERT_TRUE(WaitUntil([&] { return m_parent.Count(WM_SIGNIN_DONE) == 1; }));
    EXPECT_EQ(0u, m_parent.Messages().back().wParam);
    EXPECT_TRUE(WaitUntil([&] { return Closed(); })) << "the window closes after handing the sign-in on";
    EXPECT_EQ("10.1.2.3", SessionInfo.ccip);
    EXPECT_EQ("erin", SessionInfo.loginname);
    EXPECT_EQ("secret", SessionInfo.password);
    EXPECT_EQ((std::vector<std::string>{"erin"}), LoadAccounts());
    ASSERT_NE(nullptr, g_accounts.Find("erin"));
    // The ticked option ends up as the stored account's remember flag.
    EXPECT_EQ(1, g_accounts.Find("erin")->savepwd);
    EXPECT_TRUE(MessageBoxes::Get().Shown().empty());
}

// Keys as the agent types them: each goes to whatever has the focus at that moment.
void TypeAtFocus(const std::string& keys, bool slowly)
{
    for (const char c : keys) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (c == '\t')
            QTest::keyClick(focus, Qt::Key_Tab);
        else
            QTest::keyClick(focus, c);
        if (slowly) // longer than the pause before a choice in the list hands the focus on
            QTest::qWait(60);
    }
}

TEST_F(LoginWindowTest, TabGoesFromTheCompanyToTheNameAndOnToThePassword)
{
    // Typing the company id fills the list with its accounts, which must not take the focus from the agent.
    StoreAccount("1001", "agent02", "remembered", 1, 0, m_now);
    StoreAccount("1001", "agent03", "other", 1, 0, m_now - 10);
    // Fast typing gets ahead of a pending hand-over of the focus, slow typing gives it time to
    // strike between two keys. Either one alone could miss a stolen focus.
    for (const bool slowly : {false, true}) {
        SCOPED_TRACE(slowly ? "typed slowly" : "typed fast");
        Open();
        // The window opens with the newest account, agent02, already filled in, so the fields are
        // emptied to start as an agent with a blank form would.
        m_company->SetText(L"");
        m_name->SetText(L"");
        m_password->SetText(L"");
        m_company->SetFocus();
        ASSERT_TRUE(WaitUntil([&] { return m_company->GetLineEdit()->hasFocus(); }));
        // Completing 1001 fills in agent02 and its password. The exact texts checked below
        // therefore also show that typing after a Tab replaces what is there instead of adding to
        // it.
        TypeAtFocus("1001\tagent01\tdemo123", slowly);
        EXPECT_EQ(m_company->GetText(), L"1001");
        EXPECT_EQ(m_name->GetText(), L"agent01");
        EXPECT_EQ(m_password->GetText(), L"demo123");
        EXPECT_TRUE(m_password->GetLineEdit()->hasFocus());

        // Back again: the list is passed over both ways, so Shift+Tab never returns to where it started.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_TRUE(m_name->GetLineEdit()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_TRUE(m_company->GetLineEdit()->hasFocus());

        // The list opens from the name field, and Up and Down choose in place.
        m_name->SetFocus();
        QTest::keyClick(m_name->GetLineEdit(), Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(WaitUntil([&] { return m_list->GetDropDown() != nullptr; }));
        // Escape closes the list without a choice, and the focus has to come back to the name
        // field it was opened from.
        QTest::keyClick(m_list->GetDropDown(), Qt::Key_Escape);
        EXPECT_TRUE(WaitUntil([&] { return m_name->GetLineEdit()->hasFocus(); }));
        // The typed agent01 is not in the list; Down lands on the second entry, agent03, and fills
        // in its remembered password.
        QTest::keyClick(m_name->GetLineEdit(), Qt::Key_Down);
        EXPECT_EQ(m_name->GetText(), L"agent03");
        EXPECT_EQ(m_password->GetText(), L"other");
        // Closes this round's window so that the next round can open a new one. The framework's
        // own call after the test then finds the handle gone.
        TearDown();
    }
}

TEST_F(LoginWindowTest, FailedSignInShowsTheReasonAndAllowsAnotherTry)
{
    // An answer without SUCCESS is a refusal, and the text after msg= is what the agent gets to
    // see.
    Open({"--route", Route(kSignInPath, R"({"body": "msg=密码错误"})")});
    Type(m_company, "1001");
    Type(m_name, "erin");
    Type(m_password, "wrong");
    Click(m_button);
    // Checked right after the click, before any event processing by the test: the button is
    // disabled as soon as the sign-in starts.
    EXPECT_FALSE(m_button->IsEnabled());

    ASSERT_TRUE(WaitUntil([&] { return !MessageBoxes::Get().Shown().empty(); }));
    EXPECT_EQ(L"密码错误", MessageBoxes::Get().Shown()[0].text);
    EXPECT_TRUE(m_button->IsEnabled());
    EXPECT_FALSE(m_login->IsSigningIn());
    EXPECT_FALSE(Closed());
    EXPECT_EQ(0, m_parent.Count(WM_SIGNIN_DONE));

    Click(m_button); // a second try goes out again
    PeerRequest request;
    // The first try's request has not been read yet, so it takes two reads to prove that the
    // second try went out.
    ASSERT_TRUE(NextRequestTo(*m_cloud, kSignInPath, request));
    ASSERT_TRUE(NextRequestTo(*m_cloud, kSignInPath, request));
    EXPECT_TRUE(WaitUntil([&] { return MessageBoxes::Get().Shown().size() == 2; }));
}

TEST_F(LoginWindowTest, RefusesASecondSignInWhileOneRunsWhicheverPathAsks)
{
    // The stalled answer keeps the first sign-in running while the other ways of starting one are
    // tried.
    Open({"--route", Route(kSignInPath, R"({"body": "msg=密码错误", "stall": 1.5})")});
    Type(m_company, "1001");
    Type(m_name, "erin");
    Type(m_password, "pw");
    Click(m_button);
    ASSERT_TRUE(m_login->IsSigningIn());
    PressEnter(m_password);                                // the password edit's "return"
    QTest::keyClick(m_login->GetWidget(), Qt::Key_Return); // the window's Enter key
    m_login->OnLogin();                                    // and the action itself
    Type(m_company, "2");
    EXPECT_EQ(L"", m_password->GetText());
    // Typing in the company edit has emptied the password. Filling it again makes the form valid,
    // so only the running sign-in can be the reason for refusing the next call, not the field
    // checks.
    m_password->SetText(L"other");
    m_login->OnLogin();

    ASSERT_TRUE(WaitUntil([&] { return !MessageBoxes::Get().Shown().empty(); }));
    PeerRequest request;
    ASSERT_TRUE(NextRequestTo(*m_cloud, kSignInPath, request));
    // The request holds the values from the moment of the click, 1001 and pw, not the later 10012
    // and other.
    EXPECT_EQ("data=companyid=1001,loginname=erin,password=" + PasswordDigest("pw") + ",version=1", request.body);
    EXPECT_FALSE(NextRequestTo(*m_cloud, kSignInPath, request, 1)) << "only one sign-in went out";
    // The one box is the answer to the first sign-in; the refused attempts show nothing.
    EXPECT_EQ(1u, MessageBoxes::Get().Shown().size());
}

TEST_F(LoginWindowTest, OfflineSignsInFromTheUserSettingsOrRefuses)
{
    Open({"--route", Route(kCheckPath, R"({"status": 500, "body": "{\"code\": \"200\"}"})")});
    ASSERT_FALSE(g_bOnline) << "an update service answering 500 counts as unreachable";

    Type(m_company, "1001");
    Type(m_name, "frank");
    Type(m_password, "pw");
    Click(m_button);
    // No wait is needed here: offline there is no request to wait for, and the refusal is shown
    // during the click.
    ASSERT_EQ(1u, MessageBoxes::Get().Shown().size());
    EXPECT_EQ(L"无法连接外网且本地没有发现该用户的登录记录！", MessageBoxes::Get().Shown()[0].text);
    EXPECT_TRUE(m_button->IsEnabled());
    EXPECT_FALSE(m_login->IsSigningIn());

    const std::wstring ini = UserIniPath(L"frank");
    // With these two entries the same sign-in succeeds. ccip goes into the session as it is, and
    // localip goes into host with its port included, which is why serverport stays empty.
    ASSERT_TRUE(platform::WriteProfileString(ini, L"MAIN", L"ccip", L"10.9.9.9"));
    ASSERT_TRUE(platform::WriteProfileString(ini, L"MAIN", L"localip", L"10.9.9.20:8080"));
    PressEnter(m_password);
    ASSERT_TRUE(WaitUntil([&] { return m_parent.Count(WM_SIGNIN_DONE) == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return Closed(); }));
    EXPECT_EQ("10.9.9.9", SessionInfo.ccip);
    EXPECT_EQ("10.9.9.20:8080", SessionInfo.host);
    EXPECT_EQ("", SessionInfo.serverport);
    EXPECT_EQ("1001", SessionInfo.companyid);
    EXPECT_TRUE(LoadAccounts().empty()) << "an offline sign-in stores no account";
    PeerRequest request;
    EXPECT_FALSE(NextRequestTo(*m_cloud, kSignInPath, request, 1));
    // The settings file lies outside the account store that SetUp clears; left behind, it would
    // let the first attempt of a later run succeed.
    std::remove(Utf8FromWide(ini).c_str());
    g_bOnline = true;
}

// The close button and the desktop's close request (Alt+F4) ask the same question.
TEST_F(LoginWindowTest, ClosedDuringASignInLeavesTheSessionThatTheMainWindowReadsAlone)
{
    // The first cloud answer fails; the sign-in is held at its pause until the agent has closed the window.
    Open({"--route", Route(kSignInPath, R"([{"status": 500, "body": "busy"},
                                            {"body": "msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000"}])")});
    std::atomic<bool> pausing{false};
    std::atomic<bool> released{false};
    timing::CTestTimings timings;
    // Set after Open, because the version check pauses as well and would be held here too. The
    // deadline lets the worker go on even if a failed assertion leaves the test before released is
    // set.
    timings.SetPauseAction([&](timing::Milliseconds) {
        pausing = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!released.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The main window reads SessionInfo as it goes (its cookie file is named after the agent).
    std::string hostAtClose = "unread";
    // Takes a copy of the session at the moment the parent is told to close. The initial "unread"
    // tells a callback that never ran from a session that was empty, which gives "|".
    m_parent.OnMessage = [&](unsigned message) {
        if (message == WM_CLOSE)
            hostAtClose = SessionInfo.host + "|" + SessionInfo.ccip;
    };

    m_company->SetText(L"C1");
    m_name->SetText(L"agent");
    m_password->SetText(L"secret");
    m_login->OnLogin();
    ASSERT_TRUE(WaitUntil([&] { return pausing.load(); }));
    // The answer has to be in place before close(), which asks the question: 1 confirms, 2
    // cancels.
    MessageBoxes::Get().Answer(1);
    m_login->GetWidget()->close();
    ASSERT_TRUE(WaitUntil([&] { return Closed() && m_parent.Count(WM_CLOSE) == 1; }));
    // Released only once the window has gone and the parent has been told, so the successful
    // second answer finds no window to report to.
    released = true;

    ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(30))) << "the sign-in ends after its window";
    // Delivers whatever the worker posted at its end, so that a late change to the session or a
    // late message to the parent would show in the checks below.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ("|", hostAtClose);
    EXPECT_EQ("", SessionInfo.ccip) << "a sign-in that ends after the window went changes no session";
    EXPECT_EQ("", SessionInfo.loginname);
    EXPECT_EQ(0, m_parent.Count(WM_SIGNIN_DONE));
}

// The parameter is true for the desktop's close request and false for the window's own close
// button.
class LoginCloseTest : public LoginWindowTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(LoginCloseTest, CloseAsksFirstAndEndsTheProgramOnlyWhenConfirmed)
{
    const bool byDesktop = GetParam();
    m_cloud = StartCloudPeer();
    auto* login = new CLoginWnd(m_parent.Handle());
    ASSERT_TRUE(login->Create(m_parent.Handle(), L"登录Quillet浏览器", 0, 0, 900, 400));
    m_handle = login->GetHWND();
    CButtonUI* close = login->FindControl<CButtonUI>(L"login_closebtn");
    ASSERT_NE(nullptr, close);
    const auto askToClose = [&] {
        if (byDesktop)
            login->GetWidget()->close();
        else
            Click(close);
    };

    // ShowModal blocks until the window closes, so the steps are set up beforehand and each runs
    // once its condition holds. The first cancels the question, the second confirms it.
    UiScript script;
    script
        .Then([&] { return login->GetWidget()->isVisible(); },
              [&] {
                  MessageBoxes::Get().Answer(2);
                  askToClose();
              })
        .Then([&] { return MessageBoxes::Get().Shown().size() == 1; },
              [&] {
                  EXPECT_TRUE(login->GetWidget()->isVisible()) << "Cancel leaves the window as it was";
                  EXPECT_EQ(0, m_parent.Count(WM_CLOSE));
                  MessageBoxes::Get().Answer(1);
                  askToClose();
              });
    const int result = login->ShowModal();

    EXPECT_EQ(2, result);
    EXPECT_TRUE(script.Finished());
    // One question was cancelled and one confirmed; the cancelled one must not have told the
    // parent to close.
    ASSERT_EQ(2u, MessageBoxes::Get().Shown().size());
    EXPECT_EQ(L"确定要关闭VelorQuillet浏览器吗？", MessageBoxes::Get().Shown()[0].text);
    EXPECT_EQ(1, MessageBoxes::Get().Shown()[0].type);
    EXPECT_TRUE(WaitUntil([&] { return m_parent.Count(WM_CLOSE) == 1; }));
    EXPECT_TRUE(Closed());
}

INSTANTIATE_TEST_SUITE_P(ByButtonAndByDesktop, LoginCloseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names in place of the numbers 0 and 1.
                             return info.param ? "DesktopCloseRequest" : "CloseButton";
                         });

// Waits until every worker has ended, then delivers what they posted and what that posted in turn (the
// login window passes a sign-in on to its parent): afterwards nothing of theirs is still on its way.
void SettleWorkers()
{
    ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
    // One pass for a worker's result, one for what the login window passes on to its parent, and
    // one to spare.
    for (int hop = 0; hop < 3; ++hop)
        QCoreApplication::sendPostedEvents();
}

// A remembered account with autologin starts its sign-in in InitWindow, before the version gate runs.
class AutoLoginTest : public LoginWindowTest
{
protected:
    void SetUp() override
    {
        // The base SetUp clears the accounts, so it has to run before the account is stored.
        LoginWindowTest::SetUp();
        StoreAccount("1002", "gina", "g-pass", 1, 1, m_now);
    }
};

TEST_F(AutoLoginTest, ResultDuringTheGateIsHandedOnOnlyOnceTheVersionIsAccepted)
{
    // The stalled version check keeps the gate open long enough for the sign-in's result to arrive
    // behind it.
    m_cloud = StartCloudPeer(
        {"--route", Route(kCheckPath, R"({"body": "{\"code\": \"200\", \"status\": \"0\"}", "stall": 1.0})")});
    // Starts as true so that the check below fails if the parent never gets the message.
    bool gateOpenAtHandOver = true;
    m_parent.OnMessage = [&](unsigned message) {
        if (message == WM_SIGNIN_DONE)
            gateOpenAtHandOver = IsTopLevelShown("CCheckVersionWnd");
    };
    ShowCounter counter;
    // The version check waits before it asks: the first request the peer gets while it waits.
    PeerRequest first;
    timing::CTestTimings timings;
    // The version check cannot ask before its pause ends, and the pause ends when a request has
    // been read. Whatever is read here was therefore sent ahead of the check.
    timings.SetPauseAction([&](timing::Milliseconds) { ReadRequest(*m_cloud, first); });

    const int result = RunLoginWindow(m_parent.Handle());

    // The modal result tells the endings apart: 1 for signed in, 0 for a refused version and 2 for
    // a closed window.
    EXPECT_EQ(1, result);
    EXPECT_EQ(kSignInPath, first.path) << "the automatic sign-in goes out before the version check";
    EXPECT_EQ("data=companyid=1002,loginname=gina,password=" + PasswordDigest("g-pass") + ",version=1", first.body);
    PeerRequest request;
    ASSERT_TRUE(ReadRequest(*m_cloud, request));
    EXPECT_EQ(kCheckPath, request.path);
    ASSERT_TRUE(WaitUntil([&] { return m_parent.Count(WM_SIGNIN_DONE) == 1; }));
    EXPECT_FALSE(gateOpenAtHandOver);
    EXPECT_EQ(0, counter.shows) << "signed in before the gate let it show: never on the screen";
    EXPECT_EQ("10.1.2.3", SessionInfo.ccip);
    EXPECT_TRUE(MessageBoxes::Get().Shown().empty());
}

TEST_F(AutoLoginTest, RefusedVersionEndsTheProgramWithoutSigningIn)
{
    struct Row
    {
        const char* what;
        const char* signInAnswer;
    };
    // The sign-in's answer arrives while the gate is open, or only after the gate has refused.
    const Row rows[] = {
        {"result during the gate", R"({"body": "msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000"})"},
        {"result after the refusal",
         R"({"body": "msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000", "stall": 1.5})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MessageBoxes::Get().Reset();
        // A parent of its own for each round, so its message counts start from zero.
        ParentWindow parent;
        m_cloud = StartCloudPeer(
            {"--route", Route(kSignInPath, row.signInAnswer), "--route",
             Route(kCheckPath, R"({"body": "{\"code\": \"200\", \"status\": \"1\", \"min_version\": \"-1\"}"})")});
        ShowCounter counter;
        auto* login = new CLoginWnd(parent.Handle());
        ASSERT_TRUE(login->Create(parent.Handle(), L"登录Quillet浏览器", 0, 0, 900, 400));
        m_handle = login->GetHWND();
        int result = -1;
        // ShowModal is started from inside the message loop, so that the quit message of the
        // refusal has an outer loop to end. The initial -1 shows whether it returned at all.
        QTimer::singleShot(0, [&] { result = login->ShowModal(CWndBaseEx::ModalStart::Hidden); });

        RunMessageLoop(); // ends with the quit message of the refusal

        EXPECT_EQ(0, result);
        ASSERT_EQ(1u, MessageBoxes::Get().Shown().size());
        EXPECT_EQ(L"您的版本号过低，请前往官网下载最新版！", MessageBoxes::Get().Shown()[0].text);
        PeerRequest request;
        // Proves that a sign-in did go out, so the missing hand-over below is due to the refusal
        // and not to a sign-in that never started.
        EXPECT_TRUE(NextRequestTo(*m_cloud, kSignInPath, request));
        SettleWorkers(); // the late answer has come in; nothing may follow it
        EXPECT_EQ(0, parent.Count(WM_SIGNIN_DONE));
        EXPECT_EQ(0, counter.shows) << "a refused version: never on the screen";
        ASSERT_TRUE(platform::IsWindow(m_handle)) << "the refusal leaves the closing to the program's end";
        // Closed within the round, because the parent that the window was created with is
        // destroyed at the round's end, before TearDown runs.
        platform::PostMessage(m_handle, WM_CLOSE, 2, 0);
        ASSERT_TRUE(WaitUntil([&] { return !platform::IsWindow(m_handle); }));
    }
}

TEST_F(AutoLoginTest, FailureDuringTheGateIsShownOnceTheWindowIsBack)
{
    // The sign-in fails at once while the version check stalls, so the failure is known while the
    // gate is still open and has to be held back.
    m_cloud =
        StartCloudPeer({"--route", Route(kSignInPath, R"({"body": "msg=账号已停用"})"), "--route",
                        Route(kCheckPath, R"({"body": "{\"code\": \"200\", \"status\": \"0\"}", "stall": 1.0})")});
    auto* login = new CLoginWnd(m_parent.Handle());
    ASSERT_TRUE(login->Create(m_parent.Handle(), L"登录Quillet浏览器", 0, 0, 900, 400));
    m_handle = login->GetHWND();
    bool visibleAtBox = false;
    // Visibility is noted at the moment the box comes up; asking after ShowModal has returned
    // could no longer tell.
    MessageBoxes::Get().OnNextBox([&] { visibleAtBox = login->GetWidget()->isVisible(); });
    CButtonUI* button = login->FindControl<CButtonUI>(L"btn_login");
    EXPECT_FALSE(button->IsEnabled()) << "the automatic sign-in runs";

    UiScript script;
    script.Then([&] { return MessageBoxes::Get().Shown().size() == 1; },
                [&] {
                    EXPECT_TRUE(button->IsEnabled());
                    EXPECT_TRUE(login->FindControl<COptionUI>(L"autologin")->IsSelected());
                    // The 2 sent as wParam comes back as the result of ShowModal.
                    login->PostMessage(WM_CLOSE, 2, 0);
                });
    EXPECT_EQ(2, login->ShowModal());
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(L"账号已停用", MessageBoxes::Get().Shown()[0].text);
    EXPECT_TRUE(visibleAtBox);
    EXPECT_EQ(0, m_parent.Count(WM_SIGNIN_DONE));
}

} // namespace

namespace {

TEST_F(AutoLoginTest, WindowClosedDuringTheGateOutlivesTheGateAndIsNeverShownAgain)
{
    m_cloud = StartCloudPeer(
        {"--route", Route(kCheckPath, R"({"body": "{\"code\": \"200\", \"status\": \"0\"}", "stall": 1.0})")});
    ShowCounter counter;
    auto* login = new CLoginWnd(m_parent.Handle());
    ASSERT_TRUE(login->Create(m_parent.Handle(), L"登录Quillet浏览器", 0, 0, 900, 400));
    m_handle = login->GetHWND();
    // Shown without a modal run, which accounts for the single show counted below; coming back
    // after the gate would make it two.
    login->ShowWindow(true);

    UiScript script;
    script.Then([] { return IsTopLevelShown("CCheckVersionWnd"); },
                [&] { platform::PostMessage(m_handle, WM_CLOSE, 0, 0); }); // the desktop closes it meanwhile
    // Waits for the gate to end by itself after the stalled answer, although the window it was
    // opened for has already gone.
    ASSERT_TRUE(WaitUntil([&] { return script.Finished() && !IsTopLevelShown("CCheckVersionWnd"); }));
    EXPECT_FALSE(platform::IsWindow(m_handle));
    // Lets the sign-in end and its messages arrive first; otherwise the zero counts could merely
    // mean that nothing had come in yet.
    SettleWorkers();
    EXPECT_EQ(1, counter.shows) << "a window that went during the gate does not come back";
    EXPECT_EQ(0, m_parent.Count(WM_SIGNIN_DONE)) << "its held sign-in goes nowhere";
    EXPECT_TRUE(MessageBoxes::Get().Shown().empty());
}

} // namespace
