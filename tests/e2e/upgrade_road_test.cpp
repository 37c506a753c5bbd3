// The whole upgrade road under Xvfb with the real programs: the update service asks for an upgrade, vlBrowser
// downloads the package over HTTPS with its progress window, hands it off and starts the updater, which
// installs the next version of vlBrowser into a program folder made for the test and starts it: the new
// version runs while the old one ends and shows its login window.

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void Shell(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Every log file the program writes into its folder (one per day).
std::string ProgramFolderLog(const std::string& folder)
{
    std::string text;
    if (DIR* stream = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(stream))
            if (std::string(entry->d_name).rfind("_log_", 0) == 0)
                text += FileText(folder + "/" + entry->d_name);
        closedir(stream);
    }
    return text;
}

std::string OperationsLog(const TempDir& home)
{
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
    return FileText(home.File(".local/state/vlBrowser/vlBrowser-" + std::string(day) + ".log"));
}

TEST(UpgradeRoad, DownloadHandOffInstallAndRestartOfTheNextVersion)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start";
    TempDir home;
    const std::string program = home.File("opt/vlBrowser");
    const std::string data = home.File("Documents/vlBrowser");
    const std::string staging = home.File("staging");
    const std::string package = home.File("served/vlBrowser-1.0.5.zip");
    Shell("mkdir -p '" + program + "' '" + data + "' '" + staging + "/share' '" + home.File("served") + "'");

    // The installed version is the real program; the package brings its next version in its place.
    Shell("cp '" VL_BIN_DIR "/vlBrowser' '" VL_BIN_DIR "/upgrade' '" + program + "/'");
    Shell("cp '" NEXT_BROWSER "' '" + staging + "/vlBrowser'");
    std::ofstream(staging + "/share/notes.txt") << "new notes";
    // Some bulk, so that the download runs long enough for its progress window to be seen.
    Shell("head -c 3000000 /dev/urandom > '" + staging + "/share/bulk.bin'");
    Shell("cd '" + staging + "' && zip -q -r '" + package + "' .");

    const int port = FreePort(SOCK_STREAM);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/packages/vlBrowser-1.0.5.zip";
    const std::string answer = "{\\\"code\\\": \\\"200\\\", \\\"status\\\": \\\"1\\\", \\\"min_version\\\": \\\"0\\\", "
                               "\\\"content\\\": {\\\"update_url\\\": \\\"" +
                               url + "\\\"}}";
    // The old version is offered the upgrade; the next one, which asks in its turn, is told to go on.
    const std::string upToDate =
        "{\\\"code\\\": \\\"200\\\", \\\"status\\\": \\\"0\\\", \\\"min_version\\\": \\\"0\\\"}";
    PeerProcess cloud(PeerScript("cloud_peer.py"),
                      {"--port", std::to_string(port), "--ca-dir", home.File("ca"), "--route",
                       "/mupdate/update/update=[{\"body\": \"" + answer + "\"}, {\"body\": \"" + upToDate + "\"}]",
                       "--route", "/packages/*={\"file\": \"" + package + "\", \"chunk_delay\": 0.05}"});
    ASSERT_TRUE(cloud.Ready());
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::ofstream(data + "/app.ini") << "[CFG]\ndebug=0\ncloud_host=" << host << "\ncloud_test_host=" << host
                                     << "\nca_file=" << cloud.Text("ca") << "\n";

    // Whatever runs from the program folder once the updater has started it ends with the test.
    const ForeignPrograms installed(program + "/vlBrowser");
    std::map<std::string, std::string> environment = HomeEnvironment(home.Path());
    environment.insert({{"DISPLAY", display.Name()}, {"QT_QPA_PLATFORM", "xcb"}});
    ProgramProcess browser(program + "/vlBrowser", environment, home.File("program.log"));
    ASSERT_TRUE(browser.Started());

    EXPECT_FALSE(WaitForWindow(display.Name(), "下载升级包", 60).empty()) << "no progress window\n"
                                                                          << FileText(home.File("program.log"));

    int status = -1;
    ASSERT_TRUE(browser.WaitExit(120, status)) << "the old browser did not end";
    EXPECT_EQ(0, status);
    const auto oldEnded = std::chrono::steady_clock::now();
    // The next version, started by the updater from the program folder, passes its own version check and
    // shows its login window.
    const std::string started = " --> vlBrowser " NEXT_VERSION " started\n";
    while (OperationsLog(home).find(started) == std::string::npos &&
           std::chrono::steady_clock::now() - oldEnded < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto restartGap =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - oldEnded);
    ASSERT_NE(OperationsLog(home).find(started), std::string::npos) << "the next version did not start\n"
                                                                    << OperationsLog(home);
    // The figure for the record: 0 ms when the next version was already running once the old one had ended.
    std::cout << "the next version started " << restartGap.count() << " ms after the old one ended" << std::endl;
    const int next = WaitForWindowOfAnotherProcess(display.Name(), "登录Quillet浏览器", browser.Pid(), 60);
    ASSERT_NE(next, 0) << "no login window of the next version\n" << OperationsLog(home);
    EXPECT_EQ(program + "/vlBrowser", ExecutableOf(next));
    std::string request;
    ASSERT_TRUE(WaitForLine(cloud, {"/mupdate/update/update", "version_code=" NEXT_VERSION "&"}, request, 10))
        << "the next version did not check its version";
    EXPECT_EQ(OperationsLog(home).find("already runs for this agent"), std::string::npos) << OperationsLog(home);
    EXPECT_TRUE(EndProgramsOf(program + "/vlBrowser", 60)) << "the next version did not end on SIGTERM";

    EXPECT_EQ(FileText(program + "/share/notes.txt"), "new notes");
    EXPECT_TRUE(Exists(program + "/upgrade"));
    EXPECT_FALSE(Exists(data + "/download/update.txt"));
    EXPECT_FALSE(Exists(data + "/download/vlBrowser-1.0.5.zip"));
    EXPECT_FALSE(Exists(data + "/download/temp"));
    if (DIR* stream = opendir(program.c_str())) {
        while (const dirent* entry = readdir(stream))
            EXPECT_EQ(std::string(entry->d_name).find("[tmpfile]"), std::string::npos) << entry->d_name;
        closedir(stream);
    }

    const std::string log = ProgramFolderLog(program);
    const std::string handOff = data + "/download/update.txt";
    for (const std::string& line :
         {std::string("准备下载升级包"), std::string("升级包下载完成，准备写update.txt文件"),
          "升级包下载完成，写update.txt文件成功-" + handOff, std::string("升级对话框已关闭，准备启动升级程序"),
          std::string("正在启动升级程序"), "正在启动升级程序，升级程序名为-" + program + "/upgrade",
          std::string("升级程序已经启动")})
        EXPECT_NE(log.find(" --> " + line + "\n"), std::string::npos) << line << "\n" << log;
}

} // namespace
