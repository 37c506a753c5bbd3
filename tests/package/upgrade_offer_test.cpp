// How a cloud's upgrade offer meets the two install forms of the package, run under Xvfb by an agent who
// is not root (as root, in CI, the agent is nobody with a home of its own, since root writes everywhere):
// a system install, unpacked into a temporary root whose program folder the agent cannot write, declines
// it; a per-user install (tools/install-user.sh) downloads and installs it, and its next version restarts.

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"
#include "tests/package/packagefiles.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr unsigned kNobody = 65534;

std::string Today()
{
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
    return day;
}

class UpgradeOffer : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_display.Ready()) << "Xvfb did not start"; }

    std::string ProgramLog() const { return FileText(m_home.File("program.log")); }
    std::string Display() const { return m_display.Name(); }

    std::map<std::string, std::string> Environment() const
    {
        return {
            {"HOME", m_home.Path()},
            {"XDG_CONFIG_HOME", m_home.File(".config")},
            {"XDG_DATA_HOME", m_home.File(".local/share")},
            {"XDG_CACHE_HOME", m_home.File(".cache")},
            {"XDG_STATE_HOME", m_home.File(".local/state")},
            {"XDG_RUNTIME_DIR", m_home.File("runtime")},
            {"DISPLAY", Display()},
            {"QT_QPA_PLATFORM", "xcb"},
            // Without user namespaces (a container) an unprivileged engine has no usable sandbox.
            {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
        };
    }

    // Starts program as the agent: nobody when the test runs as root, else the test's own user, for whom
    // lockedFolder (if any) is made read-only first.
    std::unique_ptr<ProgramProcess> LaunchAsAgent(const std::string& program, const std::string& lockedFolder = "")
    {
        const std::map<std::string, std::string> environment = Environment();
        if (geteuid() != 0) {
            if (!lockedFolder.empty()) {
                EXPECT_EQ(0, chmod(lockedFolder.c_str(), 0555));
            }
            return std::make_unique<ProgramProcess>(program, environment, m_home.File("program.log"));
        }
        const std::string nobody = std::to_string(kNobody);
        EXPECT_EQ(0, chmod(m_home.Path().c_str(), 0755));
        EXPECT_EQ(0, RunCommand("chown -R " + nobody + ":" + nobody + " " + ShellQuoted(m_home.Path())).status);
        return std::make_unique<ProgramProcess>(
            "/usr/bin/setpriv", environment, m_home.File("program.log"),
            std::vector<std::string>{"--reuid=" + nobody, "--regid=" + nobody, "--clear-groups", "--", program});
    }

    // The cloud's update service with the given answer members, an upgrade package named at its own
    // address; the agent's app.ini points there.
    // thenUpToDate: every later check (the next version's) is told that no upgrade is needed.
    std::unique_ptr<PeerProcess> StartCloud(const std::string& status, const std::string& minVersion,
                                            const std::string& package = "", bool thenUpToDate = false)
    {
        const int port = FreePort(SOCK_STREAM);
        m_strPackageUrl = "https://127.0.0.1:" + std::to_string(port) + "/packages/vlBrowser-1.0.5.zip";
        const std::string answer = "{\\\"code\\\": \\\"200\\\", \\\"status\\\": \\\"" + status +
                                   "\\\", \\\"min_version\\\": \\\"" + minVersion +
                                   "\\\", \\\"content\\\": {\\\"update_url\\\": \\\"" + m_strPackageUrl + "\\\"}}";
        std::string answers = "{\"body\": \"" + answer + "\"}";
        if (thenUpToDate)
            answers =
                "[" + answers + R"(, {"body": "{\"code\": \"200\", \"status\": \"0\", \"min_version\": \"0\"}"}])";
        std::vector<std::string> arguments = {"--port",   std::to_string(port),
                                              "--ca-dir", m_home.File("ca"),
                                              "--route",  "/mupdate/update/update=" + answers};
        if (!package.empty())
            arguments.insert(arguments.end(), {"--route", "/packages/*={\"file\": \"" + package + "\"}"});
        auto cloud = std::make_unique<PeerProcess>(PeerScript("cloud_peer.py"), arguments);
        const std::string host = "127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(0, RunCommand("mkdir -p " + ShellQuoted(DataDir())).status);
        EXPECT_TRUE(WriteText(DataDir() + "/app.ini", "[CFG]\ndebug=0\ncloud_host=" + host + "\ncloud_test_host=" +
                                                          host + "\nca_file=" + cloud->Text("ca") + "\n"));
        return cloud;
    }
    std::string DataDir() const { return m_home.File("Documents/vlBrowser"); }
    // The upgrade log's file of today in folder (the operations log's folder unless given).
    std::string UpgradeLog(const std::string& folder = "") const
    {
        return FileText((folder.empty() ? m_home.File(".local/state/vlBrowser/") : folder) + "_log_" + Today() +
                        ".txt");
    }
    std::string OperationsLog() const
    {
        return FileText(m_home.File(".local/state/vlBrowser/vlBrowser-" + Today() + ".log"));
    }

    // Answers the message box with Enter once it has the keyboard; then whether what should follow came.
    bool AnswerBox(const std::string& box, const std::function<bool()>& followed)
    {
        return PressKey(Display(), box, "Return") && followed();
    }

    VirtualDisplay m_display;
    TempDir m_home;
    std::string m_strPackageUrl;
};

class SystemInstall : public UpgradeOffer
{
protected:
    void SetUp() override
    {
        UpgradeOffer::SetUp();
        ASSERT_TRUE(UnpackPackage(m_root.Path()));
    }
    void TearDown() override { chmod(ProgramFolder().c_str(), 0755); }

    std::string ProgramFolder() const { return m_root.File("opt/vlbrowser"); }
    std::unique_ptr<ProgramProcess> Launch() { return LaunchAsAgent(ProgramFolder() + "/vlBrowser", ProgramFolder()); }
    // The test's own user (root in CI), who may write the unpacked program folder.
    std::unique_ptr<ProgramProcess> LaunchAsTestsUser()
    {
        return std::make_unique<ProgramProcess>(ProgramFolder() + "/vlBrowser", Environment(),
                                                m_home.File("program.log"));
    }
    // asTestsUser: run by the test's own user, who may write the folder; else by the agent, who may not.
    void ExpectOfferDeclined(bool asTestsUser);

    TempDir m_root;
};

// The files of a tree and their contents, as one text to compare; the folder's own mode is left out, as a
// start by an agent who is not root makes it read-only first.
std::string TreeListing(const std::string& folder)
{
    return RunCommand("cd " + ShellQuoted(folder) +
                      " && find . -mindepth 1 -print0 | sort -z | xargs -0 ls -ld --time-style=+ && "
                      "find . -type f -print0 | sort -z | xargs -0 md5sum")
        .output;
}

// The offer meets the package's install: the agent is told once, nothing is downloaded,
// the program goes on to the sign-in, and the decision is in the logs of the agent's own folder.
void SystemInstall::ExpectOfferDeclined(bool asTestsUser)
{
    const std::unique_ptr<PeerProcess> cloud = StartCloud("1", "0");
    ASSERT_TRUE(cloud->Ready());
    const std::string before = TreeListing(ProgramFolder());
    const std::unique_ptr<ProgramProcess> program = asTestsUser ? LaunchAsTestsUser() : Launch();
    ASSERT_TRUE(program->Started());

    // The message box over the version check, after the one request of the check.
    const std::string box = WaitForWindow(Display(), "提示", 60);
    ASSERT_FALSE(box.empty()) << ProgramLog();
    std::string line;
    ASSERT_TRUE(WaitForLine(*cloud, {"/mupdate/update/update"}, line, 5)) << "the version was not checked";
    // On to the sign-in as if no upgrade had been offered: no download, no second box, no hand-off.
    ASSERT_TRUE(AnswerBox(box, [&] { return !WaitForWindow(Display(), "登录Quillet浏览器", 60).empty(); }))
        << "the program did not go on\n"
        << ProgramLog();
    EXPECT_TRUE(program->Running());
    EXPECT_TRUE(WaitForWindow(Display(), "下载升级包", 0).empty()) << "a download window opened";
    EXPECT_TRUE(WaitForWindow(Display(), "提示", 0).empty()) << "told more than once";
    while (cloud->ReadLine(line, 1))
        EXPECT_EQ(line.find("/packages/"), std::string::npos) << "downloaded: " << line;
    EXPECT_TRUE(FileText(DataDir() + "/download/update.txt").empty());

    // The decision, with the package's address for the administrator: in the upgrade log, which the
    // package's folder never takes, so it is in the operations log's folder; and in the operations log.
    const std::string log = UpgradeLog();
    EXPECT_NE(log.find(" --> 程序由软件包安装，不下载升级包，由管理员安装新版本-" + ProgramFolder() + "/-" +
                       m_strPackageUrl + "\n"),
              std::string::npos)
        << log;
    const std::string operations = OperationsLog();
    EXPECT_NE(operations.find(" --> upgrade not downloaded: the program folder " + ProgramFolder() +
                              "/ belongs to the package manager"),
              std::string::npos)
        << operations;
    EXPECT_NE(operations.find("package " + m_strPackageUrl + "\n"), std::string::npos) << operations;
    // The package's files are as the package put them, and nothing was added beside them.
    EXPECT_EQ(before, TreeListing(ProgramFolder()));
}

TEST_F(SystemInstall, UpgradeOfferIsToldOnceDownloadsNothingAndTheProgramGoesOn)
{
    ExpectOfferDeclined(false);
}

// Root (or anyone else who may write the program folder) runs the program of the package: the offer is
// declined all the same, as the folder is the package manager's.
TEST_F(SystemInstall, RunByWhoeverMayWriteItsFolderTheOfferIsDeclinedAlike)
{
    ASSERT_EQ(0, access(ProgramFolder().c_str(), W_OK));
    ExpectOfferDeclined(true);
}

// The package's updater, started by hand by someone who may write its folder, with a hand-off waiting:
// it installs nothing there, says so in its message box and ends.
TEST_F(SystemInstall, UpdaterStartedByHandInstallsNothingInThePackagesFolder)
{
    const std::string download = DataDir() + "/download";
    ASSERT_EQ(0, RunCommand("mkdir -p " + ShellQuoted(download)).status);
    TempDir staging;
    ASSERT_TRUE(WriteText(staging.File("vlBrowser"), "not the package's program"));
    const std::string package = download + "/vlBrowser-1.0.5.zip";
    ASSERT_EQ(
        0,
        RunCommand("cd " + ShellQuoted(staging.Path()) + " && zip -q " + ShellQuoted(package) + " vlBrowser").status);
    ASSERT_TRUE(WriteText(download + "/update.txt", package));
    const std::string before = TreeListing(ProgramFolder());

    ProgramProcess updater(ProgramFolder() + "/upgrade", Environment(), m_home.File("upgrade.log"));
    ASSERT_TRUE(updater.Started());
    const std::string box = WaitForWindow(Display(), "正在升级中", 60);
    ASSERT_FALSE(box.empty()) << "no message box\n" << FileText(m_home.File("upgrade.log"));
    int status = -1;
    ASSERT_TRUE(AnswerBox(box, [&] { return updater.WaitExit(60, status); })) << "the updater did not end";
    EXPECT_EQ(before, TreeListing(ProgramFolder()));
    EXPECT_EQ(package, FileText(download + "/update.txt")) << "the hand-off is the administrator's to see";
}

TEST_F(SystemInstall, VersionBelowTheMinimumIsStillRefused)
{
    const std::unique_ptr<PeerProcess> cloud = StartCloud("1", "-1");
    ASSERT_TRUE(cloud->Ready());
    const std::unique_ptr<ProgramProcess> program = Launch();
    ASSERT_TRUE(program->Started());

    const std::string box = WaitForWindow(Display(), "提示", 60);
    ASSERT_FALSE(box.empty()) << ProgramLog();
    int status = -1;
    ASSERT_TRUE(AnswerBox(box, [&] { return program->WaitExit(60, status); })) << "the program did not end";
    EXPECT_EQ(0, status);
    EXPECT_TRUE(UpgradeLog().empty()) << "a refusal is no declined upgrade";
    EXPECT_EQ(OperationsLog().find("upgrade not downloaded"), std::string::npos) << OperationsLog();
}

// The per-user install of the same package, which the agent owns: the whole road with the real programs.
// The offer is downloaded, handed to the updater, which installs the next version of vlBrowser into
// ~/.local/opt/vlbrowser and starts it; the next version runs as soon as the old one has let go, passes its
// own version check and shows its login window.
using PerUserInstall = UpgradeOffer;

TEST_F(PerUserInstall, UpgradeIsInstalledAndTheNextVersionRestartsAtItsLoginWindow)
{
    const SCommandResult install =
        RunCommand("HOME=" + ShellQuoted(m_home.Path()) + " XDG_DATA_HOME= " VL_SOURCE_DIR "/tools/install-user.sh " +
                   ShellQuoted(BuiltPackage()));
    ASSERT_EQ(0, install.status) << install.output;
    const std::string programFolder = m_home.File(".local/opt/vlbrowser");
    const ForeignPrograms installed(programFolder + "/vlBrowser");
    TempDir staging;
    ASSERT_EQ(0, RunCommand("cp " NEXT_BROWSER " " + ShellQuoted(staging.File("vlBrowser"))).status);
    const std::string package = staging.File("vlBrowser-1.0.5.zip");
    ASSERT_EQ(
        0,
        RunCommand("cd " + ShellQuoted(staging.Path()) + " && zip -q " + ShellQuoted(package) + " vlBrowser").status);
    ASSERT_EQ(0, chmod(staging.Path().c_str(), 0755));
    const std::unique_ptr<PeerProcess> cloud = StartCloud("1", "0", package, /*thenUpToDate=*/true);
    ASSERT_TRUE(cloud->Ready());
    const std::unique_ptr<ProgramProcess> program = LaunchAsAgent(programFolder + "/vlBrowser");
    ASSERT_TRUE(program->Started());

    std::string line;
    EXPECT_TRUE(WaitForLine(*cloud, {"/packages/vlBrowser-1.0.5.zip"}, line, 60)) << "not downloaded\n" << ProgramLog();
    int status = -1;
    ASSERT_TRUE(program->WaitExit(120, status)) << "the old browser did not end\n" << ProgramLog();
    const auto oldEnded = std::chrono::steady_clock::now();
    const std::string started = " --> vlBrowser " NEXT_VERSION " started\n";
    while (OperationsLog().find(started) == std::string::npos &&
           std::chrono::steady_clock::now() - oldEnded < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto restartGap =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - oldEnded);
    ASSERT_NE(OperationsLog().find(started), std::string::npos) << "the next version did not start\n"
                                                                << OperationsLog();
    // The figure for the record: 0 ms when the next version was already running once the old one had ended.
    std::cout << "the next version started " << restartGap.count() << " ms after the old one ended" << std::endl;
    const int next = WaitForWindowOfAnotherProcess(Display(), "登录Quillet浏览器", program->Pid(), 60);
    ASSERT_NE(0, next) << "no login window of the next version\n" << OperationsLog();
    EXPECT_EQ(programFolder + "/vlBrowser", ExecutableOf(next));
    EXPECT_TRUE(WaitForLine(*cloud, {"/mupdate/update/update", "version_code=" NEXT_VERSION "&"}, line, 10))
        << "the next version did not check its version";
    EXPECT_EQ(OperationsLog().find("already runs for this agent"), std::string::npos) << OperationsLog();
    EXPECT_EQ(OperationsLog().find("upgrade not downloaded"), std::string::npos) << OperationsLog();
    EXPECT_NE(UpgradeLog(programFolder + "/").find(" --> 升级程序已经启动\n"), std::string::npos)
        << "the upgrade log stays in the agent's own program folder";
    EXPECT_TRUE(EndProgramsOf(programFolder + "/vlBrowser", 60)) << "the next version did not end on SIGTERM";
}

} // namespace
