// The administrator's defaults under the user's app.ini, the operations log's start-up and the upgrade
// log's folder.

#include "base/fileutil.h"
#include "base/log.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/profile.h"
#include "storage/appconfig.h"
#include "storage/logsetup.h"
#include "tests/support/peerprocess.h"
#include "tests/support/widetext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A data directory and an administrator's defaults file of the test's own, and a home for the log.
class AdminFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_strDataDir = W(m_data.Path() + "/");
        setenv("VLBROWSER_SYSTEM_CONFIG", SystemIni().c_str(), 1);
        setenv("XDG_STATE_HOME", m_state.Path().c_str(), 1);
    }
    void TearDown() override
    {
        SetOpLogWriter(nullptr);
        SetLogAppender(nullptr);
        unsetenv("VLBROWSER_SYSTEM_CONFIG");
        unsetenv("XDG_STATE_HOME");
    }

    std::string SystemIni() const { return m_system.File("app.ini"); }
    std::string UserIni() const { return m_data.File("app.ini"); }
    std::string LogFolder() const { return m_state.Path() + "/vlBrowser/"; }
    std::string TodaysLog() const { return FileText(LogFolder() + OpLogFileName(std::time(nullptr))); }

    TempDir m_data;
    TempDir m_system;
    TempDir m_state;
};

using AdminDefaults = AdminFixture;

TEST_F(AdminDefaults, UsersKeyWinsThenTheAdministratorsThenTheBuiltIn)
{
    const struct
    {
        const char* user;   // the user's app.ini, null: none
        const char* system; // the administrator's, null: none
        const wchar_t* key;
        const wchar_t* value;
    } rows[] = {
        {"[CFG]\ndebug=0\n", "[CFG]\ncloud_host=fleet.example:443\n", L"cloud_host", L"fleet.example:443"},
        {"[CFG]\ncloud_host=mine.example\n", "[CFG]\ncloud_host=fleet.example\n", L"cloud_host", L"mine.example"},
        // A key the user's file holds with an empty value is the user's choice, not a missing key.
        {"[CFG]\nca_file=\n", "[CFG]\nca_file=/etc/ssl/fleet.pem\n", L"ca_file", L""},
        {"[CFG]\ndebug=0\n", "[CFG]\nca_file=/etc/ssl/fleet.pem\n", L"ca_file", L"/etc/ssl/fleet.pem"},
        {"[CFG]\ndebug=0\n", nullptr, L"cloud_host", L"cloud.vlbrowser.invalid"},
        {"[CFG]\ndebug=0\n", "[CFG]\nother=1\n", L"deskphone_user", L"admin"},
        {nullptr, "[CFG]\ndeskphone_user=fleetphone\n", L"deskphone_user", L"fleetphone"},
        // Same section and key rules as the user's file: names without case, blanks around ignored.
        {"[CFG]\ndebug=0\n", "[cfg]\n UPDATE_ALLOW_HTTP = 1 \n", L"update_allow_http", L"1"},
        {"[CFG]\ndebug=0\n", "[OTHER]\ncloud_host=fleet.example\n", L"cloud_host", L"cloud.vlbrowser.invalid"},
    };
    for (const auto& row : rows) {
        std::remove(UserIni().c_str());
        std::remove(SystemIni().c_str());
        if (row.user)
            WriteWholeFile(UserIni(), row.user);
        if (row.system)
            WriteWholeFile(SystemIni(), row.system);
        EXPECT_EQ(AppSetting(row.key), row.value)
            << (row.user ? row.user : "(no user file)") << " / " << (row.system ? row.system : "(no system file)");
    }
}

TEST_F(AdminDefaults, ANewUsersFileTakesOnlyWhatTheAdministratorHasNotSet)
{
    const struct
    {
        const char* row;
        const char* system; // null: no defaults file
        bool userFile;      // whether the user's file is written
        bool debug;
    } rows[] = {
        {"no defaults file", nullptr, true, false},
        {"defaults without debug", "[CFG]\ncloud_host=fleet.example\n", true, false},
        {"the administrator's debug=1", "[CFG]\ndebug=1\ncloud_host=fleet.example\n", false, true},
        {"the administrator's debug=0", "[cfg]\n DEBUG = 0\n", false, false},
        {"debug in another section", "[OTHER]\ndebug=1\n", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        std::remove(UserIni().c_str());
        std::remove(SystemIni().c_str());
        if (row.system)
            WriteWholeFile(SystemIni(), row.system);
        ReadAppConfig();
        EXPECT_EQ(PathExists(UserIni()), row.userFile);
        if (row.userFile) {
            EXPECT_EQ(FileText(UserIni()), "[CFG]\r\ndebug=0\r\n");
        }
        EXPECT_EQ(g_bDebug, row.debug);
        if (row.system) {
            EXPECT_EQ(FileText(SystemIni()), row.system) << "the defaults file is only ever read";
        }
    }

    // Once the user's file sets debug, it wins; until then the administrator's value holds.
    WriteWholeFile(SystemIni(), "[CFG]\ndebug=1\n");
    WriteWholeFile(UserIni(), "[CFG]\ncloud_host=mine.example\n");
    ReadAppConfig();
    EXPECT_TRUE(g_bDebug);
    EXPECT_EQ(FileText(UserIni()), "[CFG]\ncloud_host=mine.example\n");
    WriteWholeFile(UserIni(), "[CFG]\ndebug=0\n");
    ReadAppConfig();
    EXPECT_FALSE(g_bDebug);
}

// A byte-order mark before the first line, as Windows editors write one, is read as the start of the file.
TEST_F(AdminDefaults, AByteOrderMarkBeforeTheFirstSectionIsReadAsTheStartOfTheFile)
{
    const std::string mark = "\xEF\xBB\xBF";
    WriteWholeFile(SystemIni(), mark + "[CFG]\r\ncloud_host=fleet.example\r\ndebug=1\r\n");
    WriteWholeFile(UserIni(), mark + "[CFG]\r\nca_file=/etc/ssl/mine.pem\r\n");
    ReadAppConfig();
    EXPECT_TRUE(g_bDebug);
    EXPECT_EQ(AppSetting(L"cloud_host"), L"fleet.example");
    EXPECT_EQ(AppSetting(L"ca_file"), L"/etc/ssl/mine.pem");
    // Writing a key keeps the mark where it was, and the file stays one section.
    ASSERT_TRUE(platform::WriteProfileString(W(UserIni()), L"CFG", L"debug", L"0"));
    EXPECT_EQ(FileText(UserIni()), mark + "[CFG]\r\nca_file=/etc/ssl/mine.pem\r\ndebug=0\r\n");
}

// A defaults file that cannot be read is said so once, naming the file and the reason, instead of showing
// only as keys that are missing.
TEST_F(AdminDefaults, ABrokenDefaultsFileIsNamedInTheLogWithTheReason)
{
    std::mt19937 random(20);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() % 256);
    noise.erase(std::remove(noise.begin(), noise.end(), '['), noise.end());
    const struct
    {
        const char* row;
        std::function<void(const std::string& path)> make;
        const char* reason; // null: no line
    } rows[] = {
        {"random bytes", [&](const std::string& path) { WriteWholeFile(path, noise); },
         "it holds no [section] line, so it is no settings file"},
        {"a folder named app.ini", [](const std::string& path) { mkdir(path.c_str(), 0755); }, "it is a folder"},
        {"a readable file", [](const std::string& path) { WriteWholeFile(path, "[CFG]\n"); }, nullptr},
        {"no file", [](const std::string&) {}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        TempDir state;
        setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
        std::remove(SystemIni().c_str());
        rmdir(SystemIni().c_str());
        row.make(SystemIni());
        WriteWholeFile(UserIni(), "[CFG]\ndebug=0\n");
        ReadAppConfig();
        OpenOperationsLog();
        LogStartUp();
        const std::string log = FileText(state.Path() + "/vlBrowser/" + OpLogFileName(std::time(nullptr)));
        const std::string line = SystemIni() + " was not read: ";
        if (row.reason) {
            EXPECT_NE(log.find(line + row.reason + "; its keys take their defaults\n"), std::string::npos) << log;
            EXPECT_EQ(log.find(line), log.rfind(line)) << "one line: " << log;
        } else {
            EXPECT_EQ(log.find(line), std::string::npos) << log;
        }
    }
    rmdir(SystemIni().c_str());
}

// Mode 000 keeps out everybody but root: the check runs as an unprivileged user in a child process.
TEST_F(AdminDefaults, ADefaultsFileThatCannotBeReadIsNamedInTheLog)
{
    WriteWholeFile(SystemIni(), "[CFG]\ncloud_host=fleet.example\n");
    ASSERT_EQ(chmod(SystemIni().c_str(), 0), 0);
    ASSERT_EQ(chmod(m_system.Path().c_str(), 0755), 0); // as /etc/vlbrowser is
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(m_state.Path().c_str(), nobody, nobody), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(10);
        g_strDataDir.clear();
        OpenOperationsLog();
        LogStartUp();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(SystemIni().c_str(), 0644);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10: could not become nobody";
    EXPECT_NE(TodaysLog().find(SystemIni() + " was not read: it cannot be read: Permission denied"), std::string::npos)
        << TodaysLog();
}

using OperationsLogStart = AdminFixture;

TEST_F(OperationsLogStart, CreatesAnOwnerOnlyFolderRemovesOldDayFilesAndWritesOwnerOnlyLines)
{
    ASSERT_EQ(mkdir(LogFolder().c_str(), 0755), 0);
    const std::time_t now = std::time(nullptr);
    const std::string keptRecent = OpLogFileName(now - 13 * 86400);
    const std::string removedOld = OpLogFileName(now - 15 * 86400);
    const std::string removedOlder = OpLogFileName(now - 400 * 86400);
    // The upgrade log's day files, where they fall back to this folder, are kept as long.
    const std::string upgradeLogKept = UpgradeLogFileName(now - 13 * 86400);
    const std::string upgradeLogRemoved = UpgradeLogFileName(now - 15 * 86400);
    for (const std::string& name :
         {keptRecent, removedOld, removedOlder, upgradeLogKept, upgradeLogRemoved, std::string("notes.txt")})
        WriteWholeFile(LogFolder() + name, "old\n");

    OpenOperationsLog(now);
    EXPECT_EQ(OperationsLogDir(), W(LogFolder()));
    struct stat info;
    ASSERT_EQ(stat(LogFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << "an existing folder keeps its mode";
    EXPECT_TRUE(PathExists(LogFolder() + keptRecent));
    EXPECT_FALSE(PathExists(LogFolder() + removedOld));
    EXPECT_FALSE(PathExists(LogFolder() + removedOlder));
    EXPECT_TRUE(PathExists(LogFolder() + upgradeLogKept));
    EXPECT_FALSE(PathExists(LogFolder() + upgradeLogRemoved));
    EXPECT_TRUE(PathExists(LogFolder() + "notes.txt"));

    OpLog(L"line %d", 1);
    const std::string today = LogFolder() + OpLogFileName(std::time(nullptr));
    EXPECT_NE(FileText(today).find(" --> line 1\n"), std::string::npos);
    ASSERT_EQ(stat(today.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OperationsLogStart, ANewFolderAndItsParentsAreCreatedTheFolderOwnerOnly)
{
    setenv("XDG_STATE_HOME", (m_state.Path() + "/deep/state").c_str(), 1);
    OpenOperationsLog();
    struct stat info;
    ASSERT_EQ(stat((m_state.Path() + "/deep/state/vlBrowser").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(OperationsLogStart, StartLinesNameVersionSettingsAndTheCloudHostAndWarnOfThePlaceholder)
{
    const struct
    {
        const char* user;
        const char* system;
        const char* host;
        bool placeholder;
    } rows[] = {
        {"[CFG]\ndebug=0\n", nullptr, "cloud host: cloud.vlbrowser.invalid (production host)", true},
        {"[CFG]\ndebug=1\n", nullptr, "cloud host: cloud-test.vlbrowser.invalid (test host, debug is set)", true},
        {"[CFG]\ndebug=0\n", "[CFG]\ncloud_host=cloud.example.com:8443\n",
         "cloud host: cloud.example.com:8443 (production host)", false},
        {"[CFG]\ndebug=0\ncloud_host=Other.INVALID.:443\n", nullptr, "cloud host: Other.INVALID.:443", true},
        {"[CFG]\ndebug=0\ncloud_host=invalid.example.com\n", nullptr, "cloud host: invalid.example.com", false},
        // The test host stays unconfigured while only the production host was set.
        {"[CFG]\ndebug=1\ncloud_host=cloud.example.com\n", nullptr, "cloud host: cloud-test.vlbrowser.invalid", true},
    };
    for (const auto& row : rows) {
        TempDir state;
        setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
        std::remove(SystemIni().c_str());
        WriteWholeFile(UserIni(), row.user);
        if (row.system)
            WriteWholeFile(SystemIni(), row.system);
        ReadAppConfig();
        OpenOperationsLog();
        LogStartUp();
        const std::string log = FileText(state.Path() + "/vlBrowser/" + OpLogFileName(std::time(nullptr)));
        EXPECT_NE(log.find(" --> vlBrowser " + g_version + " started\n"), std::string::npos) << log;
        EXPECT_NE(log.find(UserIni()), std::string::npos) << log;
        EXPECT_NE(log.find(SystemIni() + (row.system ? "\n" : " (none)\n")), std::string::npos) << log;
        EXPECT_NE(log.find(row.host), std::string::npos) << log;
        EXPECT_EQ(log.find("built-in placeholder") != std::string::npos, row.placeholder) << log;
    }
}

using UpgradeLogFolder = AdminFixture;

TEST_F(UpgradeLogFolder, IsTheProgramFolderWhileItCanBeWritten)
{
    TempDir program;
    g_strProgramDir = W(program.Path() + "/");
    OpenOperationsLog();
    EXPECT_EQ(UpgradeLogDir(), g_strProgramDir);
}

// Like the operations log: owner-only from the first line whatever the umask, and 14 days kept.
TEST_F(UpgradeLogFolder, TheUpgradeLogIsOwnerOnlyAndItsOldDayFilesGo)
{
    TempDir program;
    g_strProgramDir = W(program.Path() + "/");
    const std::time_t now = std::time(nullptr);
    const std::string kept = UpgradeLogFileName(now - 13 * 86400);
    const std::string removed = UpgradeLogFileName(now - 15 * 86400);
    for (const std::string& name : {kept, removed, std::string("_log_notes.txt"), std::string("vlBrowser")})
        WriteWholeFile(program.File(name), "old\n");
    OpenOperationsLog(now);
    EXPECT_TRUE(PathExists(program.File(kept)));
    EXPECT_FALSE(PathExists(program.File(removed)));
    EXPECT_TRUE(PathExists(program.File("_log_notes.txt")));
    EXPECT_TRUE(PathExists(program.File("vlBrowser")));

    const mode_t old = umask(0);
    WriteLog(UpgradeLogDir(), L"正在启动升级程序");
    umask(old);
    const std::string today = program.File(UpgradeLogFileName(std::time(nullptr)));
    struct stat info;
    ASSERT_EQ(stat(today.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(FileText(today).find(" --> 正在启动升级程序\n"), std::string::npos);
}

// A folder of the package manager takes no upgrade log, though root, who runs the program there, could write it.
TEST_F(UpgradeLogFolder, IsTheOperationsLogFolderInAFolderThatThePackageManagerOwns)
{
    TempDir program;
    std::ofstream(program.File("package-managed")) << "";
    g_strProgramDir = W(program.Path() + "/");
    OpenOperationsLog();
    EXPECT_EQ(UpgradeLogDir(), W(LogFolder()));
}

// A system install: the program folder belongs to root and the agent cannot write it. Run as an
// unprivileged user in a child process when the tests run as root, so the check meets a real refusal.
TEST_F(UpgradeLogFolder, IsTheOperationsLogFolderWhenTheProgramFolderCannotBeWritten)
{
    TempDir program;
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        // The agent's own folders belong to the agent.
        ASSERT_EQ(chown(m_state.Path().c_str(), nobody, nobody), 0);
    } else {
        ASSERT_EQ(chmod(program.Path().c_str(), 0555), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(10);
        g_strProgramDir = W(program.Path() + "/");
        OpenOperationsLog();
        if (UpgradeLogDir() != W(LogFolder()))
            _exit(11);
        WriteLog(UpgradeLogDir(), L"正在启动升级程序，升级程序名为-%s", L"/opt/vlbrowser/upgrade");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(program.Path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10: could not become nobody, 11: the folder was not the log folder";

    // The same file name and line format as beside the program.
    char name[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(name, sizeof name, "_log_%Y-%m-%d.txt", &local);
    const std::string line = FileText(LogFolder() + name);
    EXPECT_NE(line.find(" --> 正在启动升级程序，升级程序名为-/opt/vlbrowser/upgrade\n"), std::string::npos) << line;
    EXPECT_EQ(line.size(), std::string("2024-05-05 14:03:07 --> ").size() +
                               std::string("正在启动升级程序，升级程序名为-/opt/vlbrowser/upgrade\n").size());
    EXPECT_FALSE(PathExists(program.File(name)));
}

} // namespace
