/*
 * Prepares directories, database, skin and libraries once in main(), then runs the tests in that
 * one process. A message box of the program goes through the hook to the single MessageBoxes
 * object, which records it and answers from a queue, so what one test leaves there reaches the
 * next unless Reset clears it. Windows need a running event loop: WaitUntil turns it from the
 * test's own code, while UiScript acts from a timer when the test is blocked in a modal run.
 */
#include "tests/signin/signintest.h"

#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "base/workers.h"
#include "platform/profile.h"
#include "storage/accountstore.h"
#include "storage/schemamanager.h"
#include "ui/framework/control.h"
#include "ui/framework/edit.h"
#include "ui/framework/skinarchive.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

void PrepareGround()
{
    PrepareNetTestGround();
    g_strTempDir = g_strDataDir;
    ASSERT_TRUE(ApplySchema(g_strAccountsScript));
}

void Exec(const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(g_strDbPath.c_str(), &db));
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(SQLITE_OK, rc) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace

std::unique_ptr<PeerProcess> StartCloudPeer(std::vector<std::string> args)
{
    auto peer = StartPeer("cloud_peer.py", std::move(args));
    const std::wstring host = L"127.0.0.1:" + std::to_wstring(peer->Number());
    // Both settings name the peer started last. A test that needs another peer, say for packages,
    // starts that one first and the one for the version check after it.
    SetAppSetting(L"cloud_host", host);
    SetAppSetting(L"cloud_test_host", host);
    return peer;
}

void ClearAccounts()
{
    Exec("DELETE FROM accounts;");
}

void StoreAccount(const std::string& company, const std::string& user, const std::string& password, int savepwd,
                  int autologin, long long lasttime)
{
    ASSERT_EQ(L"", SaveAccount(company, user, password, savepwd, autologin));
    Exec("UPDATE accounts SET lasttime=" + std::to_string(lasttime) + " WHERE uname='" + user + "';");
}

MessageBoxes& MessageBoxes::Get()
{
    static MessageBoxes boxes;
    return boxes;
}

void MessageBoxes::Reset()
{
    m_shown.clear();
    m_answers.clear();
    m_onNext = nullptr;
}

std::vector<std::wstring> MessageBoxes::Texts() const
{
    std::vector<std::wstring> texts;
    for (const MessageBoxRecord& box : m_shown)
        texts.push_back(box.text);
    return texts;
}

int MessageBoxes::Show(platform::WindowHandle parent, const std::wstring& text, int type)
{
    // Recorded before the action runs, so the action already finds this box in Shown(). Answers
    // are used up in order: after Answer(2) the first box returns 2 and the next one 1.
    m_shown.push_back({parent, text, type});
    if (m_onNext) {
        // Moved out and cleared before the call, so that a box raised by the action does not run
        // it again, and the action may itself set a new one with OnNextBox.
        auto action = std::move(m_onNext);
        m_onNext = nullptr;
        action();
    }
    if (m_answers.empty())
        return 1;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

ParentWindow::ParentWindow() : m_handle(platform::RegisterWindow(this)) {}

ParentWindow::~ParentWindow()
{
    platform::UnregisterWindow(m_handle);
}

std::intptr_t ParentWindow::OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t)
{
    if (OnMessage)
        OnMessage(message);
    m_messages.push_back({message, wParam});
    return 0;
}

int ParentWindow::Count(unsigned message) const
{
    int count = 0;
    for (const Message& m : m_messages)
        count += m.message == message ? 1 : 0;
    return count;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // The condition is tested before the deadline, so one that already holds returns true without
    // handling any event. The short sleep keeps an idle loop from spinning, as processEvents
    // returns when nothing is pending.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

UiScript::UiScript()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start(10);
}

UiScript& UiScript::Then(std::function<bool()> condition, std::function<void()> action)
{
    m_steps.emplace_back(std::move(condition), std::move(action));
    return *this;
}

void UiScript::Tick()
{
    // Actions may open nested modal runs that tick this timer again: one step at a time.
    static bool running = false;
    // The guard is static and so shared by all scripts in the process. Finished() must be tested
    // before the index, since m_done equals the size after the last step.
    if (running || Finished() || !m_steps[m_done].first())
        return;
    running = true;
    // A copy, as an action may call Then() and make the vector reallocate. The count goes up
    // before the call, so Finished() is already true while the last action runs.
    auto action = m_steps[static_cast<size_t>(m_done)].second;
    ++m_done;
    action();
    running = false;
}

void Click(CControlUI* control)
{
    ASSERT_NE(nullptr, control);
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

void Type(CEditUI* edit, const std::string& text)
{
    ASSERT_NE(nullptr, edit);
    edit->GetLineEdit()->setFocus();
    QTest::keyClicks(edit->GetLineEdit(), QString::fromStdString(text));
}

void PressEnter(CEditUI* edit)
{
    ASSERT_NE(nullptr, edit);
    QTest::keyClick(edit->GetLineEdit(), Qt::Key_Return);
}

void PressEnterOn(CControlUI* control)
{
    ASSERT_NE(nullptr, control);
    QTest::keyClick(control, Qt::Key_Return);
}

// No test waits out a pause of the program in real time.
int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the wait for the workers and after the
    // QApplication.
    timing::CTestTimings instantPauses;
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    curl_global_init(CURL_GLOBAL_ALL);
    PrepareGround();
    LoadSkin();
    SetMessageBoxHook([](platform::WindowHandle parent, const std::wstring& text, int type) {
        return MessageBoxes::Get().Show(parent, text, type);
    });
    const int result = RUN_ALL_TESTS();
    // As the program does at its end: no worker outlives libcurl, and every one is joined.
    RequestWorkersStop();
    WaitForWorkers(std::chrono::seconds(30));
    SetMessageBoxHook(nullptr);
    curl_global_cleanup();
    return result;
}
