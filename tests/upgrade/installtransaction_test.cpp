#include "base/oplog.h"
#include "base/textconv.h"
#include "platform/installjournal.h"
#include "platform/installsteps.h"
#include "tests/support/peerprocess.h"
#include "tests/upgrade/packagefiles.h"
#include "upgrade/packageinstaller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::EStepFault;
using platform::EStepKind;

constexpr int kReplacedFiles = 30;
constexpr int kAddedFiles = 10;
const int kPackageFiles = 2 + kReplacedFiles + kAddedFiles; // the two programs too; the database is skipped

using Tree = std::map<std::string, std::string>;

// What the program folder holds at each version, file by file.
Tree OldVersion()
{
    Tree tree{{"vlBrowser", BrowserScript("old")},
              {"upgrade", "old updater"},
              {"main.db", "installed database"},
              {"data/only-old.txt", "a file the package does not carry"}};
    for (int i = 0; i < kReplacedFiles; ++i)
        tree["lib/part" + std::to_string(i) + ".txt"] = "old " + std::to_string(i);
    return tree;
}

Tree NewVersion()
{
    Tree tree = OldVersion();
    tree["vlBrowser"] = BrowserScript("new");
    tree["upgrade"] = "new updater";
    for (int i = 0; i < kReplacedFiles; ++i)
        tree["lib/part" + std::to_string(i) + ".txt"] = "new " + std::to_string(i);
    for (int i = 0; i < kAddedFiles; ++i)
        tree["plugins/deep/added" + std::to_string(i) + ".txt"] = "added " + std::to_string(i);
    return tree;
}

std::vector<SZipEntry> PackageEntries()
{
    std::vector<SZipEntry> entries{{"vlBrowser", BrowserScript("new"), 0100755},
                                   {"upgrade", "new updater", 0100755},
                                   {"main.db", "database of the package"}};
    const Tree tree = NewVersion();
    for (const auto& [path, content] : tree)
        if (path.rfind("lib/", 0) == 0 || path.rfind("plugins/", 0) == 0)
            entries.push_back({path, content});
    return entries;
}

// A program folder at the old version, a package of the new one handed off, and the operations log caught.
class InstallTransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteZip(m_root.File("package.zip"), PackageEntries()));
        SetOpLogWriter([this](const std::string&, const std::string& line) { m_log.push_back(line); });
    }
    void TearDown() override
    {
        platform::InjectStepFaultForTesting(EStepKind::Any, 0, EStepFault::Refused);
        SetOpLogWriter(nullptr);
    }

    void LayOutOldVersion()
    {
        ASSERT_EQ(std::system(("rm -rf '" + m_program + "' '" + m_download + "'").c_str()), 0);
        for (const auto& [path, content] : OldVersion())
            PutFile(m_program + "/" + path, content, path == "vlBrowser" || path == "upgrade" ? 0755 : 0644);
        MakeFolders(m_download);
        m_log.clear();
    }
    void HandOff()
    {
        PutFile(m_package, Content(m_root.File("package.zip")));
        PutFile(m_download + "/update.txt", m_package);
    }
    bool Install(std::wstring& message)
    {
        return InstallPackage(WideFromUtf8(m_program + "/"), WideFromUtf8(m_data + "/"), message);
    }

    // "old" or "new" when the program folder holds exactly that version and nothing else; empty otherwise.
    std::string VersionInstalled() const
    {
        const Tree tree = TreeBelow(m_program);
        if (tree == OldVersion())
            return "old";
        if (tree == NewVersion())
            return "new";
        return "";
    }
    std::string Differences(const Tree& expected) const
    {
        std::string text;
        const Tree tree = TreeBelow(m_program);
        for (const auto& [path, content] : tree)
            if (expected.count(path) == 0 || expected.at(path) != content)
                text += " " + path + (expected.count(path) == 0 ? " (extra)" : " (differs)");
        for (const auto& [path, content] : expected)
            if (tree.count(path) == 0)
                text += " " + path + " (missing)";
        return text;
    }

    // The restarted program writes ran.txt beside itself; waits for it with a generous bound, then
    // takes it away so that the folder holds the version alone again.
    std::string BrowserRun()
    {
        const std::string marker = m_program + "/ran.txt";
        for (int i = 0; i < 1000 && Content(marker).find('\n') == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string ran = Content(marker);
        ::unlink(marker.c_str());
        return ran;
    }
    // Runs the installed program as an agent's launcher would.
    std::string StartProgram()
    {
        if (Mode(m_program + "/vlBrowser") != 0755 || std::system(("'" + m_program + "/vlBrowser'").c_str()) != 0)
            return "";
        return BrowserRun();
    }

    bool LogSays(const std::string& text) const
    {
        for (const std::string& line : m_log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    TempDir m_root;
    std::string m_program = m_root.File("opt/vl");
    std::string m_data = m_root.File("home/Documents/vlBrowser");
    std::string m_download = m_data + "/download";
    std::string m_package = m_download + "/vlBrowser-1.0.5.zip";
    std::vector<std::string> m_log;
};

// The steps of each kind that one whole installation takes.
struct SStepCounts
{
    long any = 0;
    long writes = 0;
    long renames = 0;
    long links = 0;
};

class InstallStepsTest : public InstallTransactionTest
{
protected:
    void SetUp() override
    {
        InstallTransactionTest::SetUp();
        LayOutOldVersion();
        HandOff();
        const SStepCounts before{platform::StepsTaken(), platform::StepsTaken(EStepKind::Write),
                                 platform::StepsTaken(EStepKind::Rename), platform::StepsTaken(EStepKind::Link)};
        std::wstring message;
        ASSERT_TRUE(Install(message)) << Utf8FromWide(message);
        m_steps = {platform::StepsTaken() - before.any, platform::StepsTaken(EStepKind::Write) - before.writes,
                   platform::StepsTaken(EStepKind::Rename) - before.renames,
                   platform::StepsTaken(EStepKind::Link) - before.links};
        ASSERT_EQ(BrowserRun(), "new\n");
        ASSERT_EQ(VersionInstalled(), "new") << Differences(NewVersion());
        // Every replaced file gets an aside name, every packaged file one rename, and the journal one rename
        // for each of its three phases.
        ASSERT_EQ(m_steps.links, 2 + kReplacedFiles);
        ASSERT_EQ(m_steps.renames, kPackageFiles + 3);
    }

    SStepCounts m_steps;
};

// A kill at any step of the installation, then the next start: the updater with the same package again, or
// the browser, which completes the installation before its own clean-up. Either way the folder then holds
// exactly one version, the program starts, and the operations log says what was found and done.
TEST_F(InstallStepsTest, KillAtAnyStepEndsAtOneVersionOnceTheNextStartHasRun)
{
    // Spread from the first step to the last, so that every phase is hit several times, and the two steps
    // at which only the work folder exists: right after it was made, and when the clean-up has removed
    // everything in it.
    constexpr int kSpread = 32;
    std::vector<long> points{2, m_steps.any - 1};
    for (int point = 0; point < kSpread; ++point)
        points.push_back(1 + point * (m_steps.any - 1) / (kSpread - 1));
    std::set<std::string> phasesFound;
    std::set<std::string> endings;
    for (size_t point = 0; point < points.size(); ++point) {
        const long at = points[point];
        const EStepFault fault = point % 5 == 4 ? EStepFault::Terminate : EStepFault::Kill;
        const bool updaterNext = point % 4 == 3;
        SCOPED_TRACE("step " + std::to_string(at) + " of " + std::to_string(m_steps.any) +
                     (fault == EStepFault::Kill ? ", SIGKILL" : ", SIGTERM") +
                     (updaterNext ? ", the updater runs next" : ", the browser starts next"));
        LayOutOldVersion();
        HandOff();

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::InjectStepFaultForTesting(EStepKind::Any, at, fault);
            std::wstring message;
            InstallPackage(WideFromUtf8(m_program + "/"), WideFromUtf8(m_data + "/"), message);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the installation was not stopped";
        EXPECT_EQ(WTERMSIG(status), fault == EStepFault::Kill ? SIGKILL : SIGTERM);

        if (updaterNext) {
            HandOff();
            std::wstring message;
            ASSERT_TRUE(Install(message)) << Utf8FromWide(message);
            EXPECT_EQ(BrowserRun(), "new\n");
            EXPECT_EQ(VersionInstalled(), "new") << Differences(NewVersion());
        } else {
            EXPECT_TRUE(platform::SettleUnfinishedInstall(m_program));
            const std::string version = VersionInstalled();
            EXPECT_NE(version, "") << "old:" << Differences(OldVersion()) << "; new:" << Differences(NewVersion());
            EXPECT_EQ(StartProgram(), version + "\n");
            endings.insert(version);
            if (LogSays("completed forward")) {
                EXPECT_TRUE(LogSays("completed forward: " + std::to_string(kPackageFiles) + " files"));
            }
            if (LogSays("was undone")) {
                EXPECT_TRUE(LogSays("undone: " + std::to_string(kPackageFiles) + " files"));
            }
        }
        for (const char* phase : {"(no journal)", "phase staging", "phase swapping", "phase done"})
            if (LogSays(phase))
                phasesFound.insert(phase);
        // Found in the middle of its swap, the installation is completed forward, never undone.
        if (LogSays("phase swapping")) {
            EXPECT_TRUE(LogSays("completed forward"));
        }
    }
    EXPECT_EQ(endings, (std::set<std::string>{"old", "new"}));
    EXPECT_EQ(phasesFound, (std::set<std::string>{"(no journal)", "phase staging", "phase swapping", "phase done"}));
}

// A recovery that is itself killed, at any of its steps, is completed by the start after it.
TEST_F(InstallStepsTest, KilledRecoveryIsCompletedByTheNextStart)
{
    // A child process runs the function with a kill at the given step; true when the kill ended it.
    const auto killedAt = [](EStepKind kind, long at, const std::function<void()>& run) {
        const pid_t child = fork();
        if (child == 0) {
            platform::InjectStepFaultForTesting(kind, at, EStepFault::Kill);
            run();
            _exit(0);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status);
    };
    bool recoveryEnded = false;
    for (long at = 1; !recoveryEnded; at += 3) {
        SCOPED_TRACE("recovery killed at its step " + std::to_string(at));
        LayOutOldVersion();
        HandOff();
        ASSERT_TRUE(killedAt(EStepKind::Rename, m_steps.renames / 2, [this] {
            std::wstring message;
            Install(message);
        }));
        recoveryEnded = !killedAt(EStepKind::Any, at, [this] { platform::SettleUnfinishedInstall(m_program); });
        EXPECT_TRUE(platform::SettleUnfinishedInstall(m_program));
        EXPECT_EQ(VersionInstalled(), "new") << Differences(NewVersion());
        ASSERT_LT(at, m_steps.any) << "the recovery never ended";
    }
}

// A step that fails (a rename the file system refuses, a full disk) ends the installation at the old
// version, reported as a failure with its message; only a failure once every file is in place ends at the
// new version, as a success.
TEST_F(InstallStepsTest, FailedStepEndsAtTheOldVersionAndIsReported)
{
    const std::string renameFailed = "重命名文件失败，直接返回[" + m_program + "/";
    const struct
    {
        const char* what;
        EStepKind kind;
        long nth;
        EStepFault fault;
        std::string message; // its beginning; empty: the installation succeeds
    } rows[] = {
        {"refused rename of the journal that opens the swap", EStepKind::Rename, 2, EStepFault::Refused,
         "解压文件失败"},
        {"refused rename of the first file swapped in", EStepKind::Rename, 3, EStepFault::Refused, renameFailed},
        {"refused rename halfway through the swap", EStepKind::Rename, m_steps.renames / 2, EStepFault::Refused,
         renameFailed},
        {"refused rename of the last file swapped in", EStepKind::Rename, m_steps.renames - 1, EStepFault::Refused,
         renameFailed},
        {"refused aside name of the first replaced file", EStepKind::Link, 1, EStepFault::Refused, renameFailed},
        // The first journal takes three writes (create, content, durable); each unpacked file as many.
        {"full disk unpacking the first file", EStepKind::Write, 4, EStepFault::NoSpace, "解压文件失败"},
        {"full disk halfway through unpacking", EStepKind::Write, m_steps.writes / 2, EStepFault::NoSpace,
         "解压文件失败"},
        {"full disk writing the journal that opens the swap", EStepKind::Write, m_steps.writes - 4, EStepFault::NoSpace,
         "解压文件失败"},
        {"full disk adding an aside name halfway through the swap", EStepKind::Link, m_steps.links / 2,
         EStepFault::NoSpace, renameFailed},
        {"full disk writing the journal that ends the swap", EStepKind::Write, m_steps.writes - 1, EStepFault::NoSpace,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LayOutOldVersion();
        HandOff();
        platform::InjectStepFaultForTesting(row.kind, row.nth, row.fault);
        std::wstring message;
        const bool installed = Install(message);
        platform::InjectStepFaultForTesting(EStepKind::Any, 0, EStepFault::Refused);

        EXPECT_FALSE(Exists(m_download + "/update.txt"));
        EXPECT_FALSE(Exists(m_package));
        if (row.message.empty()) {
            EXPECT_TRUE(installed) << Utf8FromWide(message);
            EXPECT_EQ(BrowserRun(), "new\n");
            EXPECT_EQ(VersionInstalled(), "new") << Differences(NewVersion());
            continue;
        }
        EXPECT_FALSE(installed);
        EXPECT_EQ(Utf8FromWide(message).rfind(row.message, 0), 0u) << Utf8FromWide(message);
        EXPECT_TRUE(LogSays("the installation failed: " + row.message));
        EXPECT_EQ(VersionInstalled(), "old") << Differences(OldVersion());
        EXPECT_FALSE(Exists(m_program + "/ran.txt")) << "the browser was started after a failure";
    }
}

// While an installation runs (its lock held), a starting browser neither completes nor undoes it and
// deletes none of its files; once it has ended, the next start completes it.
TEST_F(InstallStepsTest, RunningInstallationIsLeftAloneByAStartingBrowser)
{
    LayOutOldVersion();
    HandOff();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed halfway through the swap, so that the folder holds both versions' files.
        platform::InjectStepFaultForTesting(EStepKind::Rename, m_steps.renames / 2, EStepFault::Kill);
        std::wstring message;
        InstallPackage(WideFromUtf8(m_program + "/"), WideFromUtf8(m_data + "/"), message);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const Tree halfway = TreeBelow(m_program);
    {
        const platform::CInstallLock running(m_program, false);
        ASSERT_TRUE(running.Held());
        EXPECT_FALSE(platform::SettleUnfinishedInstall(m_program));
        EXPECT_EQ(TreeBelow(m_program), halfway);
        EXPECT_TRUE(LogSays("an installation is running in " + m_program));
    }
    EXPECT_TRUE(platform::SettleUnfinishedInstall(m_program));
    EXPECT_EQ(VersionInstalled(), "new") << Differences(NewVersion());
    EXPECT_TRUE(LogSays("an unfinished installation was found in " + m_program + ": journal phase swapping, " +
                        std::to_string(kPackageFiles) + " files"));
    EXPECT_TRUE(LogSays("completed forward: " + std::to_string(kPackageFiles) + " files"));
}

// A real full disk: the program folder on a small file system of its own that holds the installed version
// and only half of the package beside it. The installation fails with its message and the old version
// stays whole. Runs in a child process with a mount namespace of its own, so that no mount outlives it.
TEST_F(InstallTransactionTest, FullProgramFolderFileSystemIsReportedAndLeavesTheOldVersion)
{
    constexpr int kFiles = 30;
    constexpr size_t kBytes = 100'000;
    std::vector<SZipEntry> entries{{"vlBrowser", BrowserScript("new"), 0100755}};
    for (int i = 0; i < kFiles; ++i)
        entries.push_back(
            {"lib/part" + std::to_string(i), std::string(kBytes, static_cast<char>('a' + i % 26)), 0100644, true});
    ASSERT_TRUE(WriteZip(m_root.File("big.zip"), entries));
    const std::string results = m_root.File("results.txt");
    MakeFolders(m_program);
    MakeFolders(m_download);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ofstream out(results);
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", m_program.c_str(), "tmpfs", 0,
                  ("size=" + std::to_string(kFiles * kBytes * 3 / 2)).c_str()) != 0) {
            out << "no mount" << std::flush;
            _exit(0);
        }
        PutFile(m_program + "/vlBrowser", BrowserScript("old"), 0755);
        for (int i = 0; i < kFiles; ++i)
            PutFile(m_program + "/lib/part" + std::to_string(i), std::string(kBytes, 'o'));
        const Tree before = TreeBelow(m_program);
        PutFile(m_package, Content(m_root.File("big.zip")));
        PutFile(m_download + "/update.txt", m_package);
        std::wstring message;
        const bool installed = Install(message);
        out << (installed ? "installed" : "failed") << "\n"
            << Utf8FromWide(message) << "\n"
            << (TreeBelow(m_program) == before ? "old version" : "changed") << "\n"
            << std::flush;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string outcome = Content(results);
    if (outcome == "no mount")
        GTEST_SKIP() << "needs to mount a file system (root in a mount namespace)";
    EXPECT_EQ(outcome, "failed\n解压文件失败\nold version\n");
}

// A journal is only followed below the program folder: one that names a path outside it is not the
// installer's, and the recovery leaves everything as it found it.
TEST_F(InstallTransactionTest, JournalNamingAPathOutsideTheProgramFolderIsNotFollowed)
{
    LayOutOldVersion();
    const std::string outside = m_root.File("opt/outside.txt");
    PutFile(outside, "not the program's");
    PutFile(platform::InstallStagingFolder(m_program) + "/x", "staged");
    platform::SInstallPlan plan;
    plan.files.push_back({"../outside.txt", "vlBrowser", platform::FileIdentity(m_program + "/vlBrowser"),
                          platform::FileIdentity(outside)});
    {
        const platform::CInstallLock lock(m_program, true);
        ASSERT_TRUE(platform::WriteInstallJournal(lock, platform::EInstallPhase::Backing, plan));
    }
    const Tree before = TreeBelow(m_program);

    EXPECT_FALSE(platform::SettleUnfinishedInstall(m_program));
    EXPECT_EQ(Content(outside), "not the program's");
    EXPECT_EQ(TreeBelow(m_program), before);
    EXPECT_TRUE(LogSays("cannot be read"));
}

// The updater deletes only in the download folder: a hand-off that names any other file is refused, that
// file stays, and nothing is installed from it.
TEST_F(InstallTransactionTest, HandOffNamingAFileOutsideTheDownloadFolderIsRefused)
{
    const struct
    {
        const char* what;
        std::string named;
        bool validPackage;  // a real package is put there
        std::string linkTo; // when set, named is a link to this package
    } rows[] = {
        {"the installed program", m_program + "/vlBrowser", false, ""},
        {"a package in another folder", m_root.File("elsewhere/vlBrowser-1.0.5.zip"), true, ""},
        {"a package beside the download folder", m_download + "/../vlBrowser-1.0.5.zip", true, ""},
        {"a package below the download folder", m_download + "/sub/vlBrowser-1.0.5.zip", true, ""},
        {"a link in the download folder to a package elsewhere", m_download + "/vlBrowser-1.0.5.zip", false,
         m_root.File("elsewhere/linked.zip")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LayOutOldVersion();
        if (row.validPackage)
            PutFile(row.named, Content(m_root.File("package.zip")));
        if (!row.linkTo.empty()) {
            PutFile(row.linkTo, Content(m_root.File("package.zip")));
            ASSERT_EQ(symlink(row.linkTo.c_str(), row.named.c_str()), 0);
        }
        const std::string before = Content(row.named);
        PutFile(m_download + "/update.txt", row.named);

        std::wstring message;
        EXPECT_FALSE(Install(message));
        EXPECT_EQ(Utf8FromWide(message), "解压文件失败");
        EXPECT_FALSE(Exists(m_download + "/update.txt"));
        ASSERT_TRUE(Exists(row.named));
        EXPECT_EQ(Content(row.named), before);
        EXPECT_EQ(VersionInstalled(), "old") << Differences(OldVersion());
    }
}

} // namespace
