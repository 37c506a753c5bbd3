// The installation's steps, its folder lock and its journal, alike on both systems.
#include "base/fileutil.h"
#include "platform/filesystem.h"
#include "platform/installjournal.h"
#include "platform/installsteps.h"
#include "platform/logfiles.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::EStepFault;
using platform::EStepKind;
using platform::FileIdentity;

TEST(InstallSteps, RenameReplacesAnExistingFile)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("app"), "old"));
    ASSERT_TRUE(WriteWholeFile(dir.File("app.staged"), "new"));
    // The rename must replace the existing app, unlike StepLink, which refuses a name already
    // taken.
    ASSERT_TRUE(platform::StepRename(dir.File("app.staged"), dir.File("app"))) << "errno " << errno;
    EXPECT_EQ(FileText(dir.File("app")), "new");
    EXPECT_FALSE(PathExists(dir.File("app.staged")));
}

TEST(InstallSteps, LinkGivesTheSameFileASecondNameButNeverReplacesOne)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("app"), "old"));
    // Zero stands for no file, which is why the install plan further down uses it where there was
    // no old file.
    EXPECT_EQ(FileIdentity(dir.File("missing")), 0u);
    ASSERT_TRUE(platform::StepLink(dir.File("app"), dir.File("aside"))) << "errno " << errno;
    EXPECT_NE(FileIdentity(dir.File("app")), 0u);
    // Equal identities show that both names lead to one file and not to a copy with the same
    // content.
    EXPECT_EQ(FileIdentity(dir.File("aside")), FileIdentity(dir.File("app")));

    ASSERT_TRUE(WriteWholeFile(dir.File("other"), "other"));
    EXPECT_NE(FileIdentity(dir.File("other")), FileIdentity(dir.File("app")));
    EXPECT_FALSE(platform::StepLink(dir.File("other"), dir.File("aside")));
    // errno is checked right after the failing step, before other file calls can overwrite it.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(FileText(dir.File("aside")), "old");
}

TEST(InstallSteps, DurableReplacementLeavesOnlyTheNewContent)
{
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("journal"), "first"));
    ASSERT_TRUE(platform::StepReplaceFileDurably(dir.File("journal"), "second")) << "errno " << errno;
    EXPECT_EQ(FileText(dir.File("journal")), "second");
    // Nothing named journal.new may stay beside the replaced file.
    EXPECT_FALSE(PathExists(dir.File("journal.new")));
    EXPECT_TRUE(platform::StepSyncFolder(dir.Path()));
    EXPECT_TRUE(platform::StepSyncFileSystem(dir.Path()));
}

TEST(InstallSteps, InjectedFailureStrikesExactlyTheChosenStep)
{
    const struct
    {
        EStepFault fault;
        int error;
    } rows[] = {{EStepFault::Refused, EACCES}, {EStepFault::NoSpace, ENOSPC}};
    for (const auto& row : rows) {
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.File("a"), "a"));
        // The 2 counts from this call on: the first rename passes, the second fails, the third
        // passes. The second row shows this, since three renames have already been taken by then.
        platform::InjectStepFaultForTesting(EStepKind::Rename, 2, row.fault);
        // The counter keeps running between rows, so only the difference is compared. It comes to
        // 3 because the failed step counts too.
        const long before = platform::StepsTaken(EStepKind::Rename);
        EXPECT_TRUE(platform::StepRename(dir.File("a"), dir.File("b")));
        EXPECT_FALSE(platform::StepRename(dir.File("b"), dir.File("c")));
        EXPECT_EQ(errno, row.error);
        EXPECT_EQ(FileText(dir.File("b")), "a") << "the failed step did nothing";
        EXPECT_TRUE(platform::StepRename(dir.File("b"), dir.File("c"))) << "the fault strikes once";
        EXPECT_EQ(platform::StepsTaken(EStepKind::Rename) - before, 3);
    }
}

TEST(InstallLock, HoldsTheFolderForOneInstallationAtATime)
{
    TempDir dir;
    {
        const platform::CInstallLock first(dir.Path(), false);
        ASSERT_TRUE(first.Held());
        // The added slash spells the same folder differently and must not get round the lock.
        // ProgramDir gives the path without the slash, even though this lock is not held.
        const platform::CInstallLock second(dir.Path() + "/", false);
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.ProgramDir(), dir.Path());
    }
    const platform::CInstallLock afterwards(dir.Path(), false);
    EXPECT_TRUE(afterwards.Held());
}

// A swap that stopped with every new file in place: the journal's phase decides whether the next start
// completes it or puts the old files back, and either way the work is gone.
TEST(InstallJournal, UnfinishedSwapIsCompletedAsTheJournalSays)
{
    // Both rows swap the files in completely and differ only in the phase written last. Swapping
    // means go forward, so the new app and the extra file stay; Backing means go back, so the old
    // app returns and the extra file disappears.
    const struct
    {
        platform::EInstallPhase phase;
        const char* app;
        bool extraInstalled;
    } rows[] = {{platform::EInstallPhase::Swapping, "new", true}, {platform::EInstallPhase::Backing, "old", false}};
    for (const auto& row : rows) {
        TempDir program;
        const std::string staging = platform::InstallStagingFolder(program.Path());
        ASSERT_TRUE(platform::MakeFolderPath(program.File("bin"), 0755));
        ASSERT_TRUE(platform::MakeFolderPath(staging + "/bin", 0755));
        ASSERT_TRUE(platform::MakeFolderPath(staging + "/lib", 0755));
        ASSERT_TRUE(WriteWholeFile(program.File("bin/app"), "old"));
        ASSERT_TRUE(WriteWholeFile(staging + "/bin/app", "new"));
        ASSERT_TRUE(WriteWholeFile(staging + "/lib/extra", "extra"));

        // Identities are taken while the new files still lie in staging and the old one in its
        // place, since the swap moves them. The app has an aside name and an old identity; the
        // extra file replaces nothing, so it has an empty name and 0.
        platform::SInstallPlan plan;
        plan.folders = {"lib"};
        plan.files = {{"bin/app", "bin/app.[tmpfile].1", FileIdentity(staging + "/bin/app"),
                       FileIdentity(program.File("bin/app"))},
                      {"lib/extra", "", FileIdentity(staging + "/lib/extra"), 0}};
        {
            // The lock is held for both journal writes and the swap, and let go at the end of the
            // block. SettleUnfinishedInstall gets only the folder, and a lock still held here
            // would keep another from being taken on it.
            const platform::CInstallLock lock(program.Path(), false);
            ASSERT_TRUE(lock.Held());
            ASSERT_TRUE(platform::WriteInstallJournal(lock, platform::EInstallPhase::Swapping, plan));
            std::string failedPath;
            ASSERT_TRUE(platform::SwapInNewFiles(lock, plan, failedPath)) << failedPath;
            // Writing the journal again after the swap makes the recorded phase, not the state of
            // the files, the one difference between the rows.
            ASSERT_TRUE(platform::WriteInstallJournal(lock, row.phase, plan));
        }
        EXPECT_EQ(FileText(program.File("bin/app")), "new");

        ASSERT_TRUE(platform::SettleUnfinishedInstall(program.Path()));
        EXPECT_EQ(FileText(program.File("bin/app")), row.app);
        EXPECT_EQ(PathExists(program.File("lib/extra")), row.extraInstalled);
        EXPECT_FALSE(PathExists(program.File("bin/app.[tmpfile].1")));
        // Settling also clears the work folder, whichever way the installation went.
        EXPECT_FALSE(PathExists(platform::InstallWorkFolder(program.Path())));
    }
}

} // namespace
