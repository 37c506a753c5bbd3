// Owner-only log files and folders, the log folder and the settings file the environment names.

#include "base/fileutil.h"
#include "platform/environment.h"
#include "platform/logfiles.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Does not follow links. The mask drops the special bits, so a real file can never yield 01000,
// the value for a failed lookup.
unsigned ModeOf(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 01000;
}

// Sets (or, with nullopt, removes) environment variables for one scope and restores them afterwards.
class ScopedEnvironment
{
public:
    // Saves each old value before changing it. An empty string and nullopt are different inputs:
    // the first sets the variable to nothing, the second removes it. Each name should be listed
    // once, because restoring runs in the same order and a repeated name would end with its first
    // new value.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // The text is copied at once, since the pointer from getenv may no longer hold after
            // the setenv or unsetenv below.
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    // Owns copies of names and values; nullopt marks a variable that was not set before, so it is
    // removed again and not left empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(AppendPrivateFile, CreatesOwnerOnlyAppendsAndNarrowsAWiderFile)
{
    TempDir dir;
    const std::string path = dir.File("vlBrowser-2024-05-05.log");
    // Without a umask, the 0600 below can come only from the mode the function itself asks for.
    const mode_t oldMask = umask(0);
    ASSERT_TRUE(platform::AppendPrivateFile(path, "one\n"));
    umask(oldMask);
    EXPECT_EQ(ModeOf(path), 0600u);
    ASSERT_TRUE(platform::AppendPrivateFile(path, "two\n"));
    EXPECT_EQ(FileText(path), "one\ntwo\n");

    // The file is widened between two appends, so the next one has to narrow it again while
    // keeping the lines already there.
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(platform::AppendPrivateFile(path, "three\n"));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(FileText(path), "one\ntwo\nthree\n");
}

TEST(AppendPrivateFile, NeverFollowsALinkAndFailsWithoutAFolder)
{
    TempDir dir;
    const std::string target = dir.File("elsewhere");
    WriteWholeFile(target, "kept");
    ASSERT_EQ(symlink(target.c_str(), dir.File("link.log").c_str()), 0);
    EXPECT_FALSE(platform::AppendPrivateFile(dir.File("link.log"), "line\n"));
    EXPECT_EQ(FileText(target), "kept");
    // The missing folder is not created; the caller has to make it beforehand.
    EXPECT_FALSE(platform::AppendPrivateFile(dir.File("missing/x.log"), "line\n"));
}

TEST(MakeFolderPath, CreatesParentsAndGivesTheLastOneItsMode)
{
    TempDir dir;
    // The path ends in a slash, which must not add an empty last folder or keep the mode from
    // reaching vlBrowser.
    const std::string folder = dir.File("a/b/c/vlBrowser/");
    ASSERT_TRUE(platform::MakeFolderPath(folder, 0700));
    EXPECT_EQ(ModeOf(dir.File("a/b/c/vlBrowser")), 0700u);
    // 01000 is what ModeOf gives for a missing path, so this checks only that the parent exists
    // and leaves its mode open.
    EXPECT_NE(ModeOf(dir.File("a/b")), 01000u);
    // Existing folders are fine; a file in the way is not.
    EXPECT_TRUE(platform::MakeFolderPath(folder, 0700));
    WriteWholeFile(dir.File("file"), "x");
    EXPECT_FALSE(platform::MakeFolderPath(dir.File("file/sub"), 0700));
    EXPECT_FALSE(platform::MakeFolderPath("", 0700));
}

TEST(FolderWritable, ExistingFolderOfThisUserYesMissingOrFileNo)
{
    TempDir dir;
    EXPECT_TRUE(platform::FolderWritable(dir.Path()));
    EXPECT_TRUE(platform::FolderWritable(dir.Path() + "/"));
    EXPECT_FALSE(platform::FolderWritable(dir.File("missing/")));
    WriteWholeFile(dir.File("file"), "x");
    EXPECT_FALSE(platform::FolderWritable(dir.File("file")));
    EXPECT_FALSE(platform::FolderWritable(""));
}

TEST(OperationsLogFolder, FollowsXdgStateHomeElseTheHomesLocalState)
{
    // XDG_STATE_HOME counts only as an absolute path: /var/state/agent gives
    // /var/state/agent/vlBrowser/, while unset, empty and relative values fall back to
    // .local/state under HOME. The result ends in a slash in every row.
    const struct
    {
        std::optional<std::string> state;
        std::optional<std::string> home;
        std::string folder;
    } rows[] = {
        {std::nullopt, "/home/agent", "/home/agent/.local/state/vlBrowser/"},
        {"/var/state/agent", "/home/agent", "/var/state/agent/vlBrowser/"},
        {"", "/home/agent", "/home/agent/.local/state/vlBrowser/"},
        {"relative/state", "/home/agent", "/home/agent/.local/state/vlBrowser/"}, // not absolute: ignored
    };
    for (const auto& row : rows) {
        // Built anew for each row and destroyed at its end, so no row sees the values of the one
        // before.
        ScopedEnvironment environment({{"XDG_STATE_HOME", row.state}, {"HOME", row.home}});
        EXPECT_EQ(platform::OperationsLogFolder(), row.folder) << row.state.value_or("(unset)");
    }
}

TEST(DisplayConfigured, AnyOfTheThreeVariablesNamesADisplay)
{
    using V = std::optional<std::string>;
    // One non-empty variable is enough. The second row sets all three to empty strings, and these
    // count as not set.
    const struct
    {
        V display, wayland, platform;
        bool configured;
    } rows[] = {
        {std::nullopt, std::nullopt, std::nullopt, false}, {"", "", "", false},
        {":0", std::nullopt, std::nullopt, true},          {std::nullopt, "wayland-0", std::nullopt, true},
        {std::nullopt, std::nullopt, "offscreen", true},
    };
    for (const auto& row : rows) {
        // All three variables are controlled in every row, otherwise a display configured on the
        // machine running the tests could turn the first rows true.
        ScopedEnvironment environment(
            {{"DISPLAY", row.display}, {"WAYLAND_DISPLAY", row.wayland}, {"QT_QPA_PLATFORM", row.platform}});
        EXPECT_EQ(platform::DisplayConfigured(), row.configured)
            << row.display.value_or("-") << " " << row.wayland.value_or("-") << " " << row.platform.value_or("-");
    }
}

TEST(SystemConfigFile, EtcUnlessTheEnvironmentPointsElsewhere)
{
    {
        ScopedEnvironment environment({{"VLBROWSER_SYSTEM_CONFIG", std::nullopt}});
        EXPECT_EQ(platform::SystemConfigFile(), "/etc/vlbrowser/app.ini");
    }
    {
        // An empty value is treated like an unset one and does not become an empty path.
        ScopedEnvironment environment({{"VLBROWSER_SYSTEM_CONFIG", ""}});
        EXPECT_EQ(platform::SystemConfigFile(), "/etc/vlbrowser/app.ini");
    }
    {
        ScopedEnvironment environment({{"VLBROWSER_SYSTEM_CONFIG", "/tmp/fleet/app.ini"}});
        EXPECT_EQ(platform::SystemConfigFile(), "/tmp/fleet/app.ini");
    }
}

} // namespace
