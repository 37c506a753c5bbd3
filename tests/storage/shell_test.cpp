/*
 * Checks where the program keeps its files and how it reads its settings: the Documents folder,
 * the data directory below it, app.ini, per-user file names and file permissions. Tests that
 * depend on the home folder use HomeFixture, which moves HOME to an empty directory. The others
 * set g_strDataDir directly, with a closing slash because file names are appended to it as they
 * are. PrepareDataDirectories fills the global paths, and the functions that read settings or
 * build names work from those.
 */
#include "base/fileutil.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/programdirs.h"
#include "storage/appconfig.h"
#include "storage/datadirs.h"
#include "storage/datafiles.h"
#include "tests/support/peerprocess.h"
#include "tests/support/widetext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points HOME (and the XDG config) at a fresh directory for one test.
class HomeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copied into a string before setenv, which may make the pointer from getenv invalid.
        m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", m_home.Path().c_str(), 1);
        // With this variable unset, the configuration is looked for in .config below the new HOME.
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override { setenv("HOME", m_oldHome.c_str(), 1); }

    // googletest builds a new fixture object for each test, so no test sees the home folder of
    // another.
    TempDir m_home;
    std::string m_oldHome;
};

using DocumentsFolder = HomeFixture;

TEST_F(DocumentsFolder, DefaultsToHomeDocuments)
{
    EXPECT_EQ(platform::DocumentsFolder(), m_home.Path() + "/Documents");
}

TEST_F(DocumentsFolder, FollowsXdgUserDirs)
{
    mkdir(m_home.File(".config").c_str(), 0755);
    // The comment and the desktop entry come first, so the right line has to be found by its key.
    // The $HOME in the value must be replaced by the real folder.
    WriteWholeFile(m_home.File(".config/user-dirs.dirs"),
                   "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                   "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    EXPECT_EQ(platform::DocumentsFolder(), m_home.File("文档"));

    // "$HOME/" alone switches the folder off: the default applies.
    WriteWholeFile(m_home.File(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    // The answer changes within one test, so the file is read again on each call.
    EXPECT_EQ(platform::DocumentsFolder(), m_home.Path() + "/Documents");
}

TEST(ProgramDir, IsTheExecutablesDirectoryWithTrailingSlash)
{
    const std::wstring dir = GetProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), L'/');
    // The closing slash lets a file name be appended directly; shell_test is this test's own
    // executable.
    EXPECT_TRUE(FileExists(dir + L"shell_test"));
}

// One start-up preparation per process (the Documents folder is cached), so one test walks it all.
using StartupPreparation = HomeFixture;

TEST_F(StartupPreparation, CreatesDirectoriesAndAppIniOnceAndChangesNothingLater)
{
    // The home folder is empty, so this call has to create Documents, the data directory, its two
    // subfolders and app.ini.
    PrepareDataDirectories();
    const std::string data = m_home.Path() + "/Documents/vlBrowser/";
    EXPECT_EQ(g_strDataDir, W(data));
    EXPECT_EQ(g_strDownloadDir, W(data + "download/"));
    EXPECT_EQ(g_strTempDir, W(data + "temp/"));
    EXPECT_EQ(g_strDbPath, data + "main.db");

    struct stat info;
    ASSERT_EQ(stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(FileExists(W(data + "download/")));
    EXPECT_TRUE(FileExists(W(data + "temp/")));
    const std::string ini = FileText(data + "app.ini");
    // Compared byte for byte, including the CRLF line ends.
    EXPECT_EQ(ini, "[CFG]\r\ndebug=0\r\n");
    EXPECT_FALSE(g_bDebug);

    // An existing app.ini is never rewritten, whatever it holds.
    WriteWholeFile(data + "app.ini", "[cfg]\nDEBUG = 7\n");
    // The second call reads the file again. Section and key match in any case, blanks around '='
    // are skipped, and 7 counts as on because it is not zero.
    PrepareDataDirectories();
    EXPECT_TRUE(g_bDebug);
    EXPECT_EQ(FileText(data + "app.ini"), "[cfg]\nDEBUG = 7\n");
}

TEST(ReadAppConfig, DebugValueRules)
{
    TempDir dir;
    g_strDataDir = W(dir.Path() + "/");
    // The value is read as a leading integer, and anything but 0 switches debug on: " -2x" gives
    // -2 and so true, while "abc" and an empty value give 0.
    const struct
    {
        const char* content;
        bool debug;
    } rows[] = {
        {"[CFG]\ndebug=1\n", true},  {"[CFG]\ndebug=7\n", true},    {"[CFG]\ndebug= -2x\n", true},
        {"[CFG]\ndebug=0\n", false}, {"[CFG]\ndebug=abc\n", false}, {"[CFG]\ndebug=\n", false},
        {"[CFG]\nother=1\n", false}, {"[OTHER]\ndebug=1\n", false},
    };
    for (const auto& row : rows) {
        WriteWholeFile(dir.File("app.ini"), row.content);
        // g_bDebug still holds the previous row's result, so the fourth row, after three true
        // ones, also shows that the flag is cleared.
        ReadAppConfig();
        EXPECT_EQ(g_bDebug, row.debug) << row.content;
        // Reading must leave the file as it was.
        EXPECT_EQ(FileText(dir.File("app.ini")), row.content);
    }
}

// A folder where the program expects one of its files cannot be opened: the defaults apply and nothing ends.
TEST(ReadAppConfig, FolderWhereAFileIsExpectedCannotBeOpened)
{
    TempDir dir;
    g_strDataDir = W(dir.Path() + "/");
    ASSERT_EQ(mkdir(dir.File("app.ini").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("agent01.ini").c_str(), 0700), 0);
    const std::wstring userIni = UserIniPath(L"agent01");
    // std::function lets lambdas with different captures share one table. The first row sets
    // g_bDebug beforehand, so that finding it off proves ReadAppConfig cleared it.
    const struct
    {
        const char* row;
        std::function<bool()> holds;
    } rows[] = {
        {"start-up reads app.ini as missing and keeps the production hosts",
         [] {
             g_bDebug = true;
             ReadAppConfig();
             return !g_bDebug;
         }},
        {"a setting read from it is its default",
         [] { return AppSetting(L"cloud_host") == L"cloud.vlbrowser.invalid"; }},
        {"a value read from a per-user folder is the default",
         [&] { return platform::ReadProfileString(userIni, L"MAIN", L"ccip", L"none") == L"none"; }},
        {"writing into it fails", [&] { return !platform::WriteProfileString(userIni, L"MAIN", L"ccip", L"1.2.3.4"); }},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(row.holds()) << row.row;
    // The failed write must not have replaced the folders with files.
    EXPECT_TRUE(platform::IsFolder(dir.File("app.ini")));
    EXPECT_TRUE(platform::IsFolder(dir.File("agent01.ini")));
}

TEST(AppSetting, DefaultsAndStoredValues)
{
    TempDir dir;
    g_strDataDir = W(dir.Path() + "/");
    EXPECT_EQ(AppSetting(L"cloud_host"), L"cloud.vlbrowser.invalid");
    EXPECT_EQ(AppSetting(L"deskphone_user"), L"admin");
    EXPECT_EQ(AppSetting(L"deskphone_password"), L"pelto");
    EXPECT_EQ(AppSetting(L"update_allow_http"), L"0");
    WriteWholeFile(dir.File("app.ini"), "[CFG]\ndebug=0\ncloud_host=127.0.0.1:8443\n");
    // The new value appears without a restart, so AppSetting does not hold on to the default it
    // gave before.
    EXPECT_EQ(AppSetting(L"cloud_host"), L"127.0.0.1:8443");
    // The death test runs the call in a child process, so this process survives; the text is
    // matched against the child's error output.
    EXPECT_DEATH(AppSetting(L"no_such_setting"), "unknown setting");
}

TEST(UserFiles, NamesStayInsideTheDataDirectory)
{
    g_strDataDir = L"/home/a/Documents/vlBrowser/";
    // Slash, backslash and percent become '%' and their hex code, and so does a dot at the start.
    // "../../.bashrc" thus turns into "%2E." + "%2F" + ".." + "%2F" + ".bashrc". For a reserved
    // name the first letter is escaped: 'a' is 61 in hex, so "app" gives "%61pp". The comparison
    // with reserved names heeds case, so "App" stays.
    const struct
    {
        std::wstring login;
        std::wstring file;
    } rows[] = {
        {L"agent01", L"agent01.ini"},
        {L"张三", L"张三.ini"},
        {L"a.b", L"a.b.ini"},
        {L"../../.bashrc", L"%2E.%2F..%2F.bashrc.ini"},
        {L"x/y", L"x%2Fy.ini"},
        {L"x\\y", L"x%5Cy.ini"},
        {L"100%", L"100%25.ini"}, // so that no other name can collide with an escaped one
        {L"..", L"%2E..ini"},
        // Names whose files would be the program's own are escaped; names that only look alike are not.
        {L"app", L"%61pp.ini"},
        {L"temp_cookie_ff", L"%74emp_cookie_ff.ini"},
        {L"App", L"App.ini"},
        {L"app1", L"app1.ini"},
        {L"main", L"main.ini"},
        {L"main.db", L"main.db.ini"},
        {L"temp_cookie", L"temp_cookie.ini"},
    };
    for (const auto& row : rows) {
        const std::wstring path = UserIniPath(row.login);
        EXPECT_EQ(path, g_strDataDir + row.file) << Utf8FromWide(row.login);
        // No slash after the data directory means the name cannot lead into another folder.
        EXPECT_EQ(path.find(L'/', g_strDataDir.size()), std::wstring::npos);
    }
    EXPECT_EQ(UserFilePath(L"agent01", L".cookie"), g_strDataDir + L"agent01.cookie");
    EXPECT_EQ(UserFilePath(L"temp_cookie_ff", L".cookie"), g_strDataDir + L"%74emp_cookie_ff.cookie");
    // Reserved names are escaped whatever the extension, so a user's ini and cookie files share
    // one stem.
    EXPECT_EQ(UserFilePath(L"app", L".cookie"), g_strDataDir + L"%61pp.cookie");
}

using DataDirectoryModes = HomeFixture;

// A data directory left readable by everybody (an earlier version, a copy, a restored backup) is made
// owner-only at start, with the program's files in it; what the agent keeps there is left alone.
TEST_F(DataDirectoryModes, ProgramFilesBecomeOwnerOnlyAndNothingElseIsTouched)
{
    const std::string data = m_home.Path() + "/Documents/vlBrowser/";
    ASSERT_EQ(mkdir((m_home.Path() + "/Documents").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    // The umask can take bits away from the mode given to mkdir but does not affect chmod, so this
    // makes sure the folder starts out readable.
    ASSERT_EQ(chmod(data.c_str(), 0755), 0);
    // Covers the settings, the database with SQLite's journal, per-user files and a cookie file
    // with an empty login name.
    const std::string own[] = {
        "app.ini", "main.db", "main.db-journal", "agent01.ini", "agent01.cookie", "temp_cookie_ff.cookie", ".cookie"};
    for (const std::string& name : own) {
        ASSERT_TRUE(WriteWholeFile(data + name, "x"));
        ASSERT_EQ(chmod((data + name).c_str(), 0644), 0);
    }
    const std::string outside = m_home.File("elsewhere.ini");
    ASSERT_TRUE(WriteWholeFile(outside, "x"));
    ASSERT_EQ(chmod(outside.c_str(), 0644), 0);
    // chmod follows links, so changing linked.ini without a check would alter the file outside the
    // data directory.
    ASSERT_EQ(symlink(outside.c_str(), (data + "linked.ini").c_str()), 0);
    ASSERT_TRUE(WriteWholeFile(data + "notes.txt", "x"));
    ASSERT_EQ(chmod((data + "notes.txt").c_str(), 0644), 0);
    // The name fits the pattern of a program file, but it is a folder, and owner-only file mode
    // would take away the right to enter it.
    ASSERT_EQ(mkdir((data + "folder.ini").c_str(), 0755), 0);

    PrepareDataDirectories();
    // Takes no path, so it runs after PrepareDataDirectories has set the global ones.
    SecureDataDirectory();

    // lstat looks at a link itself and not at its target. The check inside is EXPECT because
    // ASSERT cannot be used in a function that returns a value; after a failure the zeroed struct
    // gives mode 0.
    const auto mode = [](const std::string& path) {
        struct stat info
        {
        };
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(data), 0700u);
    for (const std::string& name : own)
        EXPECT_EQ(mode(data + name), 0600u) << name;
    EXPECT_EQ(mode(outside), 0644u) << "a link passed the change on";
    EXPECT_EQ(mode(data + "notes.txt"), 0644u);
    EXPECT_EQ(mode(data + "folder.ini"), 0755u);
    // Only the owner's bits are compared: the new folder must be usable, and its other bits are
    // left open here.
    EXPECT_EQ(mode(data + "download/") & 0700, 0700u);
}

} // namespace
