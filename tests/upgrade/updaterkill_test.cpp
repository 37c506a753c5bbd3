// The real updater, ended by SIGKILL or SIGTERM at a chosen step of its installation: it stops itself there
// (a preloaded library of the test's own), the test sends the signal, and then the next start completes the
// installation: the browser's start-up recovery, or the updater run once more.

#include "base/textconv.h"
#include "platform/installjournal.h"
#include "tests/support/peerprocess.h"
#include "tests/upgrade/packagefiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// With vlBrowser on top, the package replaces 25 files. The step numbers in the test's table
// depend on this: link 12 has to stay near the middle, while the last rename is computed from the
// constant.
constexpr int kLibFiles = 24;

using Tree = std::map<std::string, std::string>;

// Keeps a package, an installed program and the updater's state inside one temporary home. Each
// row of the test lays the old version out again, so rows share nothing but the package built in
// SetUp.
class RealUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<SZipEntry> entries{{"vlBrowser", BrowserScript("new"), 0100755}};
        // Contents differ between "old 3" and "new 3" for the same path, so a tree that mixes both
        // versions equals neither m_old nor m_new.
        for (int i = 0; i < kLibFiles; ++i)
            entries.push_back({"lib/part" + std::to_string(i) + ".txt", "new " + std::to_string(i)});
        ASSERT_TRUE(WriteZip(m_home.File("package.zip"), entries));
    }

    void LayOutOldVersion()
    {
        // The state folder goes too: a log left by an earlier row could otherwise satisfy the
        // search for a completed installation.
        ASSERT_EQ(std::system(("rm -rf '" + m_program + "' '" + m_data + "' '" + m_state + "'").c_str()), 0);
        MakeFolders(m_download);
        MakeFolders(m_program);
        ASSERT_EQ(std::system(("cp '" VL_BIN_DIR "/upgrade' '" + m_program + "/upgrade'").c_str()), 0);
        PutFile(m_program + "/vlBrowser", BrowserScript("old"), 0755);
        for (int i = 0; i < kLibFiles; ++i)
            PutFile(m_program + "/lib/part" + std::to_string(i) + ".txt", "old " + std::to_string(i));
        m_old = TreeBelow(m_program);
        // The new tree starts as a copy of the old one because the package has no "upgrade" entry:
        // that file must survive the installation unchanged.
        m_new = m_old;
        m_new["vlBrowser"] = BrowserScript("new");
        for (int i = 0; i < kLibFiles; ++i)
            m_new["lib/part" + std::to_string(i) + ".txt"] = "new " + std::to_string(i);
        HandOff();
    }
    void HandOff()
    {
        // The package is written before update.txt, which holds nothing but its full path. Calling
        // this again restores both files for a second updater run, whatever the ended run did with
        // them.
        PutFile(m_download + "/vlBrowser-1.0.5.zip", Content(m_home.File("package.zip")));
        PutFile(m_download + "/update.txt", m_download + "/vlBrowser-1.0.5.zip");
    }

    // Starts the installed updater as vlBrowser does, with the agent's home; stopAt names the step
    // ("VL_STOP_AT_LINK=N" or "VL_STOP_AT_RENAME=N") at which it stops itself, empty for none.
    pid_t StartUpdater(const std::string& stopAt)
    {
        std::vector<std::string> environment{
            "HOME=" + m_home.Path(), "XDG_CONFIG_HOME=" + m_home.File(".config"), "XDG_STATE_HOME=" + m_state,
            "XDG_RUNTIME_DIR=" + m_home.Path(), "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin",
            // A sanitizer build of the updater accepts a library loaded before its runtime.
            "ASAN_OPTIONS=verify_asan_link_order=0"};
        if (!stopAt.empty()) {
            // The library counts calls per process and stops before the matching one is carried
            // out. VL_STOP_BELOW limits the count to targets that begin with the program folder's
            // path, so links and renames elsewhere do not shift the step numbers.
            environment.push_back("LD_PRELOAD=" VL_STOP_AT_STEP_LIBRARY);
            environment.push_back(stopAt);
            environment.push_back("VL_STOP_BELOW=" + m_program);
        }
        // These pointers refer into the strings of environment, so that vector must be complete
        // before the loop and stay untouched until posix_spawn returns.
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string updater = m_program + "/upgrade";
        char* const argv[] = {const_cast<char*>(updater.c_str()), nullptr};
        pid_t pid = -1;
        return posix_spawn(&pid, updater.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
    }

    // Waits up to 30 seconds (3000 times 10 ms) for a whole line in ran.txt, since the browser
    // script may still be running after the updater has exited. On timeout it returns whatever is
    // there. The marker is removed so that it does not show up in the later tree comparison.
    std::string BrowserRun()
    {
        const std::string marker = m_program + "/ran.txt";
        for (int i = 0; i < 3000 && Content(marker).find('\n') == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string ran = Content(marker);
        ::unlink(marker.c_str());
        return ran;
    }

    // Joins the files in whatever order readdir gives them, so the result is good for searching a
    // phrase but not for judging sequence. A missing folder gives an empty string.
    std::string OperationsLog() const
    {
        std::string text;
        const std::string folder = m_state + "/vlBrowser";
        if (DIR* stream = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(stream))
                if (entry->d_name[0] != '.')
                    text += Content(folder + "/" + entry->d_name);
            closedir(stream);
        }
        return text;
    }

    // Must stay the first member: the paths below are initialised from it, and m_download from
    // m_data, in order of declaration.
    TempDir m_home;
    std::string m_program = m_home.File("opt/vlBrowser");
    std::string m_data = m_home.File("Documents/vlBrowser");
    std::string m_download = m_data + "/download";
    std::string m_state = m_home.File(".state");
    Tree m_old;
    Tree m_new;
};

TEST_F(RealUpdaterTest, EndedBySignalMidInstallTheNextStartLeavesOneVersion)
{
    // Renames 1 and 2 come before the swap, so ending there must leave the old version; once the
    // swap has begun, the next start must finish it. The last file's rename is 2 + 24 + 1 = 27:
    // two early ones, the library files, then one more.
    const struct
    {
        const char* what;
        int signal;
        std::string stopAt;
        bool updaterNext; // else the browser's start-up recovery runs next
        const char* ending;
    } rows[] = {
        {"SIGKILL before the first journal", SIGKILL, "VL_STOP_AT_RENAME=1", false, "old"},
        {"SIGTERM while unpacking, before the swap may run", SIGTERM, "VL_STOP_AT_RENAME=2", false, "old"},
        {"SIGKILL halfway through the swap", SIGKILL, "VL_STOP_AT_LINK=12", false, "new"},
        {"SIGTERM halfway through the swap", SIGTERM, "VL_STOP_AT_LINK=12", false, "new"},
        {"SIGTERM halfway through the swap, the updater runs again", SIGTERM, "VL_STOP_AT_LINK=12", true, "new"},
        {"SIGKILL at the last file of the swap", SIGKILL, "VL_STOP_AT_RENAME=" + std::to_string(2 + kLibFiles + 1),
         false, "new"},
        {"SIGKILL at the last file of the swap, the updater runs again", SIGKILL,
         "VL_STOP_AT_RENAME=" + std::to_string(2 + kLibFiles + 1), true, "new"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LayOutOldVersion();
        const pid_t updater = StartUpdater(row.stopAt);
        ASSERT_GT(updater, 0);
        int status = 0;
        // WUNTRACED makes waitpid return for a stopped child as well; without it the test would
        // hang here, as nobody would continue the updater.
        ASSERT_EQ(waitpid(updater, &status, WUNTRACED), updater);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the updater ended before the step: " << status;
        ASSERT_EQ(kill(updater, row.signal), 0);
        // A stopped process does not act on SIGTERM until it is continued. SIGKILL needs no such
        // help, so the result is not checked.
        kill(updater, SIGCONT);
        ASSERT_EQ(waitpid(updater, &status, 0), updater);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), row.signal);
        // The stop comes before the link or rename itself, so at least one file must still be
        // missing or old.
        EXPECT_NE(TreeBelow(m_program), m_new) << "ended after the installation was done";

        if (row.updaterNext) {
            HandOff();
            const pid_t again = StartUpdater("");
            ASSERT_GT(again, 0);
            ASSERT_EQ(waitpid(again, &status, 0), again);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(BrowserRun(), "new\n");
            // A plain second installation would also end with the new tree, so only this log line
            // shows that the interrupted one was completed first.
            EXPECT_NE(OperationsLog().find("was completed forward"), std::string::npos) << OperationsLog();
        } else {
            // Expected to succeed in the rows ending "old" too; the tree comparison below tells
            // which version is left.
            EXPECT_TRUE(platform::SettleUnfinishedInstall(m_program));
        }
        const Tree tree = TreeBelow(m_program);
        EXPECT_EQ(tree, std::string(row.ending) == "new" ? m_new : m_old);
        // The trees hold contents only, so the executable permission needs its own check.
        EXPECT_EQ(Mode(m_program + "/vlBrowser"), 0755u);
    }
}

} // namespace
