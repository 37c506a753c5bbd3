// A system install: the program unpacked from its Debian package into a temporary root whose program
// folder the agent cannot write, run under Xvfb, with the cloud offering an upgrade. As root (CI) the
// agent is nobody with a home of its own, since root writes everywhere; any other user runs it with the
// program folder made read-only.

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"
#include "tests/package/packagefiles.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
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

class SystemInstall : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_display.Ready()) << "Xvfb did not start";
        ASSERT_TRUE(UnpackPackage(m_root.Path()));
    }
    void TearDown() override { chmod(ProgramFolder().c_str(), 0755); }

    std::string ProgramFolder() const { return m_root.File("opt/vlbrowser"); }
    std::string ProgramLog() const { return FileText(m_home.File("program.log")); }
    std::string Display() const { return m_display.Name(); }

    // Starts the unpacked program as an agent who cannot write its folder.
    std::unique_ptr<ProgramProcess> LaunchAsAgent()
    {
        std::map<std::string, std::string> environment = {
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
        const std::string program = ProgramFolder() + "/vlBrowser";
        if (geteuid() != 0) {
            EXPECT_EQ(0, chmod(ProgramFolder().c_str(), 0555));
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
    std::unique_ptr<PeerProcess> StartCloud(const std::string& status, const std::string& minVersion)
    {
        const int port = FreePort(SOCK_STREAM);
        m_strPackageUrl = "https://127.0.0.1:" + std::to_string(port) + "/packages/vlBrowser-1.0.5.zip";
        const std::string answer = "{\\\"code\\\": \\\"200\\\", \\\"status\\\": \\\"" + status +
                                   "\\\", \\\"min_version\\\": \\\"" + minVersion +
                                   "\\\", \\\"content\\\": {\\\"update_url\\\": \\\"" + m_strPackageUrl + "\\\"}}";
        auto cloud = std::make_unique<PeerProcess>(
            PeerScript("cloud_peer.py"),
            std::vector<std::string>{"--port", std::to_string(port), "--ca-dir", m_home.File("ca"), "--route",
                                     "/mupdate/update/update={\"body\": \"" + answer + "\"}"});
        const std::string host = "127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(0, RunCommand("mkdir -p " + ShellQuoted(DataDir())).status);
        EXPECT_TRUE(WriteText(DataDir() + "/app.ini", "[CFG]\ndebug=0\ncloud_host=" + host + "\ncloud_test_host=" +
                                                          host + "\nca_file=" + cloud->Text("ca") + "\n"));
        return cloud;
    }
    std::string DataDir() const { return m_home.File("Documents/vlBrowser"); }
    std::string UpgradeLog() const { return FileText(m_home.File(".local/state/vlBrowser/_log_" + Today() + ".txt")); }
    std::string OperationsLog() const
    {
        return FileText(m_home.File(".local/state/vlBrowser/vlBrowser-" + Today() + ".log"));
    }

    // Answers the message box with Enter until what should follow it is there.
    bool AnswerBoxUntil(const std::string& box, const std::function<bool()>& followed)
    {
        for (int tries = 0; tries < 20; ++tries) {
            RunOnDisplay(Display(), {"xdotool", "windowfocus", "--sync", box});
            RunOnDisplay(Display(), {"xdotool", "key", "--window", box, "Return"});
            if (followed())
                return true;
        }
        return false;
    }

    VirtualDisplay m_display;
    TempDir m_root;
    TempDir m_home;
    std::string m_strPackageUrl;
};

TEST_F(SystemInstall, UpgradeOfferIsToldOnceDownloadsNothingAndTheProgramGoesOn)
{
    const std::unique_ptr<PeerProcess> cloud = StartCloud("1", "0");
    ASSERT_TRUE(cloud->Ready());
    const std::unique_ptr<ProgramProcess> program = LaunchAsAgent();
    ASSERT_TRUE(program->Started());

    // The message box over the version check, after the one request of the check.
    const std::string box = WaitForWindow(Display(), "提示", 60);
    ASSERT_FALSE(box.empty()) << ProgramLog();
    std::string line;
    ASSERT_TRUE(WaitForLine(*cloud, {"/mupdate/update/update"}, line, 5)) << "the version was not checked";
    // On to the sign-in as if no upgrade had been offered: no download, no second box, no hand-off.
    ASSERT_TRUE(AnswerBoxUntil(box, [&] { return !WaitForWindow(Display(), "登录Quillet浏览器", 3).empty(); }))
        << "the program did not go on\n"
        << ProgramLog();
    EXPECT_TRUE(program->Running());
    EXPECT_TRUE(WaitForWindow(Display(), "下载升级包", 0).empty()) << "a download window opened";
    EXPECT_TRUE(WaitForWindow(Display(), "提示", 0).empty()) << "told more than once";
    while (cloud->ReadLine(line, 1))
        EXPECT_EQ(line.find("/packages/"), std::string::npos) << "downloaded: " << line;
    EXPECT_TRUE(FileText(DataDir() + "/download/update.txt").empty());

    // The decision, with the package's address for the administrator: in the upgrade log, which the
    // program folder cannot take, so it is in the operations log's folder; and in the operations log.
    const std::string log = UpgradeLog();
    EXPECT_NE(log.find(" --> 程序目录不可写，不下载升级包，由管理员安装新版本-" + ProgramFolder() + "/-" +
                       m_strPackageUrl + "\n"),
              std::string::npos)
        << log;
    const std::string operations = OperationsLog();
    EXPECT_NE(operations.find(" --> upgrade not downloaded: this user cannot write the program folder " +
                              ProgramFolder() + "/"),
              std::string::npos)
        << operations;
    EXPECT_NE(operations.find("package " + m_strPackageUrl + "\n"), std::string::npos) << operations;
}

TEST_F(SystemInstall, VersionBelowTheMinimumIsStillRefused)
{
    const std::unique_ptr<PeerProcess> cloud = StartCloud("1", "-1");
    ASSERT_TRUE(cloud->Ready());
    const std::unique_ptr<ProgramProcess> program = LaunchAsAgent();
    ASSERT_TRUE(program->Started());

    const std::string box = WaitForWindow(Display(), "提示", 60);
    ASSERT_FALSE(box.empty()) << ProgramLog();
    int status = -1;
    ASSERT_TRUE(AnswerBoxUntil(box, [&] { return program->WaitExit(2, status); })) << "the program did not end";
    EXPECT_EQ(0, status);
    EXPECT_TRUE(UpgradeLog().empty()) << "a refusal is no declined upgrade";
    EXPECT_EQ(OperationsLog().find("upgrade not downloaded"), std::string::npos) << OperationsLog();
}

} // namespace
