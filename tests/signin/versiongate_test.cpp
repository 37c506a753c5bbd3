/*
 * Runs the version gate and the download sequence against local peers and checks the result, the
 * message boxes, the globals and the files left behind. RunVersionGate and RunUpdateSequence block
 * in modal windows, so the tests look at those windows from timers, UiScript steps or the wait
 * work, finding them with TopLevel and ControlOf. HeldCheck keeps the check window open until such
 * a look has been taken. The online flag, the update address and the app settings are
 * process-wide: SetUp resets the first two, and the test that changes the update setting puts it
 * back.
 */
#include "ui/checkversionwnd.h"
#include "ui/updatewnd.h"

#include "base/fileutil.h"
#include "base/messageids.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "base/workers.h"
#include "net/versioncheck.h"
#include "platform/filesystem.h"
#include "tests/signin/signintest.h"
#include "ui/framework/button.h"
#include "ui/framework/label.h"
#include "ui/framework/progress.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

const std::string kCheckPath = "/mupdate/update/update";

std::string CheckRoute(const std::string& json)
{
    return kCheckPath + "=" + json;
}

QWidget* TopLevel(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == className && widget->isVisible())
            return widget;
    }
    return nullptr;
}

template <typename T> T* ControlOf(QWidget* window, const std::wstring& name)
{
    if (!window)
        return nullptr;
    // Controls carry no meta-object of their own: find widgets and cast.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        auto* control = dynamic_cast<CControlUI*>(widget);
        // The first control with this name decides: if it is not a T the result is null, and the
        // search does not go on.
        if (control && control->GetName() == name)
            return dynamic_cast<T*>(control);
    }
    return nullptr;
}

// Holds the version check's worker at its wait until released, so that a test sees the check window
// before the answer closes it.
class HeldCheck
{
public:
    HeldCheck()
    {
        m_timings.SetPauseAction([this](timing::Milliseconds) {
            // The limit frees the worker even if Release() is never called, so a test whose window
            // does not appear fails instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!m_released.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~HeldCheck() { Release(); }
    void Release() { m_released = true; }

private:
    // Atomic because the test's thread sets it while the worker polls it. Declared before
    // m_timings, so it exists before the action can read it and is destroyed after m_timings.
    std::atomic<bool> m_released{false};
    timing::CTestTimings m_timings;
};

std::string ReadText(const std::string& path)
{
    std::string text;
    ReadWholeFile(path, text);
    return text;
}

class VersionGateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MessageBoxes::Get().Reset();
        g_bOnline = true;
        g_strUpdateUrl.clear();
    }
    void TearDown() override { g_bOnline = true; }
};

TEST_F(VersionGateTest, EachCheckResultLetsTheAgentOnOrEndsTheProgramWithItsMessage)
{
    struct Row
    {
        const char* what;
        std::string answer;
        bool goesOn;
        bool online;
        std::vector<std::wstring> messages;
    };
    // goesOn and online are separate outcomes: a service that fails (500 or a dropped connection)
    // lets the agent on in offline mode, while an empty answer or a code other than 200 stops the
    // gate and still counts as online.
    const Row rows[] = {
        {"version allowed",
         R"({"body": "{\"code\": \"200\", \"status\": \"0\", \"min_version\": \"0\"}"})",
         true,
         true,
         {}},
        {"service answers 500: offline",
         R"({"status": 500, "body": "{\"code\": \"200\", \"status\": \"0\"}"})",
         true,
         false,
         {}},
        {"service drops the connection: offline", R"({"drop": true})", true, false, {}},
        {"too low, checked before the upgrade",
         R"({"body": "{\"code\": \"200\", \"status\": \"1\", \"min_version\": \"-1\"}"})",
         false,
         true,
         {L"您的版本号过低，请前往官网下载最新版！"}},
        {"code other than 200",
         R"({"body": "{\"code\": \"500\", \"status\": \"0\"}"})",
         false,
         true,
         {L"检查版本失败，请重试！"}},
        {"empty answer", R"({"body": ""})", false, true, {L"检查版本失败，请重试！"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MessageBoxes::Get().Reset();
        // The offline rows leave this false, and SetUp runs only once for the whole table.
        g_bOnline = true;
        auto cloud = StartCloudPeer({"--route", CheckRoute(row.answer)});

        std::wstring title, tip;
        HeldCheck held;
        UiScript script;
        // The step fires from the event loop inside RunVersionGate. It copies title and tip while
        // the window still stands and only then releases the worker; if the window never showed,
        // both stay empty and the checks below fail.
        script.Then([] { return TopLevel("CCheckVersionWnd") != nullptr; },
                    [&] {
                        QWidget* window = TopLevel("CCheckVersionWnd");
                        title = window->windowTitle().toStdWString();
                        if (auto* label = ControlOf<CLabelUI>(window, L"label_checkversion_tipcontent"))
                            tip = label->GetText();
                        held.Release();
                    });
        EXPECT_EQ(row.goesOn, RunVersionGate());
        EXPECT_EQ(row.online, g_bOnline);
        EXPECT_EQ(row.messages, MessageBoxes::Get().Texts());
        EXPECT_EQ(L"版本验证 - VelorQuillet浏览器", title);
        EXPECT_EQ(L"正在验证VelorQuillet浏览器的版本信息，请稍等...", tip);
        EXPECT_EQ(nullptr, TopLevel("CCheckVersionWnd"));
    }
}

TEST_F(VersionGateTest, UnknownResultIsReportedAndTheWindowWaitsForTheRealOne)
{
    auto cloud = StartCloudPeer();
    HeldCheck held;
    auto* window = new CCheckVersionWnd();
    ASSERT_TRUE(window->Create(platform::kNoWindow, L"版本验证"));
    window->PostMessage(WM_CHECK_VERSION_DONE, 7, 0); // before the worker's answer, held at its wait
    held.Release();
    // The posted 7 is met first: it must give one box and leave the modal run going, so that only
    // the held answer ends it.
    EXPECT_EQ(VERSION_OK, window->ShowModal());
    EXPECT_EQ(std::vector<std::wstring>{L"未知错误"}, MessageBoxes::Get().Texts());
}

// The program's work for the wait (its engine's start) runs once, in the version window after its first
// paint, and the answer counts only after it: an answer that comes while the work runs (as under a box of
// the work) waits for it, and a work that fails ends the gate whatever the answer.
TEST_F(VersionGateTest, WaitWorkRunsBeforeTheAnswerCountsAndItsFailureEndsTheGate)
{
    // The peer allows the version in both runs, so the false expected from the second one has to
    // come from the work.
    auto cloud = StartCloudPeer(
        {"--route", CheckRoute(R"({"body": "{\"code\": \"200\", \"status\": \"0\", \"min_version\": \"0\"}"})")});
    for (const bool workGoesOn : {true, false}) {
        SCOPED_TRACE(workGoesOn ? "the work is done" : "the work fails");
        MessageBoxes::Get().Reset();
        HeldCheck held;
        int runs = 0;
        bool windowShown = false;
        bool windowKeptByTheAnswer = false;
        SetVersionCheckWaitWork([&] {
            ++runs;
            windowShown = TopLevel("CCheckVersionWnd") != nullptr;
            // Released before the wait below: a held worker would not end until HeldCheck's own 30
            // seconds ran out.
            held.Release();
            // The worker has posted its answer once it has ended; the answer is delivered here.
            EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
            QCoreApplication::processEvents();
            windowKeptByTheAnswer = TopLevel("CCheckVersionWnd") != nullptr;
            return workGoesOn;
        });
        EXPECT_EQ(workGoesOn, RunVersionGate());
        EXPECT_EQ(1, runs);
        EXPECT_TRUE(windowShown);
        EXPECT_TRUE(windowKeptByTheAnswer) << "the answer waits for the work";
        EXPECT_EQ(nullptr, TopLevel("CCheckVersionWnd"));
        EXPECT_TRUE(MessageBoxes::Get().Texts().empty());
    }
}

// The upgrade road: the gate runs the download window, which hands the package to the updater.
class UpdateWindowTest : public VersionGateTest
{
protected:
    void SetUp() override
    {
        VersionGateTest::SetUp();
        m_handOff = Utf8FromWide(g_strDownloadDir + g_strUpdateFile);
        m_started = Utf8FromWide(g_strProgramDir) + "updater-started";
        // The paths are the same for each test of this fixture, so marks of an earlier test are
        // removed; otherwise an old hand-off or start could pass for a new one.
        std::remove(m_handOff.c_str());
        std::remove(m_started.c_str());
        // The updater of this test only leaves a mark that it ran.
        const std::string updater = Utf8FromWide(g_strProgramDir + g_strUpgradeExe);
        // The temporary stream is closed at the end of this statement, so the script is complete
        // and no longer open for writing when it is started.
        std::ofstream(updater) << "#!/bin/sh\ntouch '" << m_started << "'\n";
        chmod(updater.c_str(), 0755);
    }

    std::string m_handOff;
    std::string m_started;
};

TEST_F(UpdateWindowTest, UpgradeDownloadsWithProgressHandsOffAndStartsTheUpdater)
{
    // The package peer starts first because StartCloudPeer points the cloud host at the latest
    // peer, and that has to be the one answering the check. The package is reached through the
    // full address in that answer instead.
    auto cloud = StartCloudPeer({"--route", R"(/packages/*={"size": 1048576, "chunk_delay": 0.03})"});
    const std::string url = "https://127.0.0.1:" + std::to_string(cloud->Number()) + "/packages/vl-1.0.5.zip";
    SetAppSetting(L"update_allow_http", L"0");
    auto check = StartCloudPeer({"--route", CheckRoute(R"({"body": "{\"code\": \"200\", \"status\": \"1\", )"
                                                       R"(\"content\": {\"update_url\": \")" +
                                                       url + R"(\"}}"})")});

    std::set<std::wstring> percents;
    bool closeButtonHidden = true;
    int lastValue = -1;
    QTimer sampler;
    // Samples from inside the gate's modal run. Until the download window and all three controls
    // are found a tick does nothing, so the time spent in the version check window leaves no
    // values.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        QWidget* window = TopLevel("CUpdateWnd");
        auto* label = ControlOf<CLabelUI>(window, L"label_update_progress");
        auto* bar = ControlOf<CProgressUI>(window, L"progress_update");
        auto* close = ControlOf<CButtonUI>(window, L"update_closebtn");
        if (!label || !bar || !close)
            return;
        if (!label->GetText().empty())
            percents.insert(label->GetText());
        lastValue = bar->GetValue();
        closeButtonHidden = closeButtonHidden && !close->IsVisible();
    });
    sampler.start(5);

    EXPECT_FALSE(RunVersionGate()) << "after an upgrade the program ends";

    EXPECT_EQ(url, g_strUpdateUrl);
    EXPECT_TRUE(MessageBoxes::Get().Texts().empty());
    EXPECT_TRUE(closeButtonHidden);
    // One unchanging text would leave a single entry in the set, so the label must have shown at
    // least two, for example 10% and 40%.
    EXPECT_GE(percents.size(), 2u) << "the label follows the download";
    for (const std::wstring& text : percents)
        EXPECT_EQ(L'%', text.back());
    EXPECT_GT(lastValue, 0);
    const std::string package = Utf8FromWide(g_strDownloadDir) + "vl-1.0.5.zip";
    EXPECT_EQ(package, ReadText(m_handOff));
    struct stat info
    {
    };
    ASSERT_EQ(0, stat(package.c_str(), &info));
    EXPECT_EQ(1048576, info.st_size);
    // The script runs as a process of its own, so its mark may appear only after the gate has
    // returned.
    EXPECT_TRUE(WaitUntil([&] { return FileExists(WideFromUtf8(m_started)); })) << "the updater was started";
}

// The administrator's update setting: notify tells the agent once, off only logs; neither downloads, and the
// agent goes on to sign in. A locked value wins over the agent's.
TEST_F(UpdateWindowTest, UpdateSettingNotifyOrOffDeclinesTheOfferAndTheAgentGoesOn)
{
    const TempDir admin;
    const struct
    {
        const char* what;
        const wchar_t* user;
        const char* locked; // [LOCKED] update=..., null: no administrator's file
        std::vector<std::wstring> messages;
        std::string logged;
    } rows[] = {
        {"notify",
         L"notify",
         nullptr,
         {L"发现新版本，请联系管理员安装。"},
         "the setting update is notify (user); the agent is told"},
        {"off", L"off", nullptr, {}, "the setting update is off (user), package https://"},
        {"names without case",
         L" Notify ",
         nullptr,
         {L"发现新版本，请联系管理员安装。"},
         "the setting update is notify (user); the agent is told"},
        {"locked off over the agent's auto", L"auto", "off", {}, "the setting update is off (locked), package"},
    };
    // The logged text must follow "upgrade not downloaded: " directly and names the source of the
    // value, (user) or (locked). The third row expects the same as the first, despite its capital
    // letter and the spaces around the word.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MessageBoxes::Get().Reset();
        g_strUpdateUrl.clear();
        SetAppSetting(L"update", row.user);
        // For the last row the file reads [LOCKED] and then update=off. The variable is unset
        // after the gate, as it would otherwise stay in the process for later tests.
        if (row.locked) {
            WriteWholeFile(admin.File("app.ini"), std::string("[LOCKED]\nupdate=") + row.locked + "\n");
            setenv("VLBROWSER_SYSTEM_CONFIG", admin.File("app.ini").c_str(), 1);
        }
        std::string log;
        // The writer refers to this row's log, so it has to be removed before log goes out of
        // scope.
        SetOpLogWriter([&log](const std::string&, const std::string& line) { log += line; });
        auto packages = StartCloudPeer({"--route", R"(/packages/*={"size": 1024})"});
        const std::string url = "https://127.0.0.1:" + std::to_string(packages->Number()) + "/packages/vl-1.0.5.zip";
        auto check = StartCloudPeer({"--route", CheckRoute(R"({"body": "{\"code\": \"200\", \"status\": \"1\", )"
                                                           R"(\"content\": {\"update_url\": \")" +
                                                           url + R"(\"}}"})")});

        EXPECT_TRUE(RunVersionGate()) << "the agent goes on to sign in";

        SetOpLogWriter(nullptr);
        unsetenv("VLBROWSER_SYSTEM_CONFIG");
        EXPECT_EQ(row.messages, MessageBoxes::Get().Texts());
        EXPECT_EQ("", g_strUpdateUrl);
        EXPECT_NE(std::string::npos, log.find("upgrade not downloaded: " + std::string(row.logged))) << log;
        std::string line;
        // A line from the package peer counts as a request for the file; the short wait gives a
        // late one time to show.
        EXPECT_FALSE(packages->ReadLine(line, 1)) << "downloaded: " << line;
        EXPECT_FALSE(FileExists(WideFromUtf8(m_handOff)));
        EXPECT_FALSE(FileExists(WideFromUtf8(m_started)));
    }
    // SetUp does not touch this setting, so a left-over value would make later tests decline the
    // upgrade.
    SetAppSetting(L"update", L"auto");
}

TEST_F(UpdateWindowTest, FailedDownloadShowsTheCloseButtonAndStartsNothing)
{
    auto cloud = StartCloudPeer({"--route", R"(/packages/*={"drop": true})"});
    // Set by hand, as this test enters the download sequence directly, without a version check
    // that would supply the address.
    g_strUpdateUrl = "https://127.0.0.1:" + std::to_string(cloud->Number()) + "/packages/vl-1.0.5.zip";

    bool closeVisibleAtMessage = false;
    // Looks at the button while the box is still unanswered: it has to be visible by then, not
    // only after the message is closed.
    MessageBoxes::Get().OnNextBox([&] {
        auto* close = ControlOf<CButtonUI>(TopLevel("CUpdateWnd"), L"update_closebtn");
        closeVisibleAtMessage = close && close->IsVisible();
    });
    // The hook answers the box without running an event loop, so this step fires only after the
    // box has returned. The window must then still be up for the click on its close button.
    UiScript script;
    script.Then([] { return !MessageBoxes::Get().Shown().empty(); },
                [&] {
                    QWidget* window = TopLevel("CUpdateWnd");
                    EXPECT_NE(nullptr, window) << "the window waits for the agent";
                    Click(ControlOf<CButtonUI>(window, L"update_closebtn"));
                });

    RunUpdateSequence();

    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(std::vector<std::wstring>{L"下载升级包失败！"}, MessageBoxes::Get().Texts());
    EXPECT_TRUE(closeVisibleAtMessage);
    EXPECT_EQ(nullptr, TopLevel("CUpdateWnd"));
    EXPECT_FALSE(FileExists(WideFromUtf8(m_handOff)));
    // The updater would have been started on the way out of the sequence, which its log shows.
    EXPECT_EQ(std::string::npos, ReadText(ProgramLogPath()).find("正在启动升级程序"))
        << "nothing is started after a failure";
    EXPECT_FALSE(FileExists(WideFromUtf8(m_started)));
}

} // namespace
