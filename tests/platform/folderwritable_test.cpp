// FolderWritable as the agent of a system install sees it: a program folder that only root may change.
// When the test runs as root, who writes everywhere, the check runs in a child that has become nobody.

#include "platform/logfiles.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// 1 when writable, 0 when not, -1 when the child could not run.
int FolderWritableUnprivileged(const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(2);
        _exit(platform::FolderWritable(path) ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return WEXITSTATUS(status);
}

TEST(FolderWritable, AnAgentCannotWriteAFolderOnlyRootMayChange)
{
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
    const std::string programFolder = dir.File("opt");
    const std::string shared = dir.File("shared");
    ASSERT_EQ(0, mkdir(programFolder.c_str(), 0755));
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    if (geteuid() != 0) {
        ASSERT_EQ(0, chmod(programFolder.c_str(), 0555));
    }

    EXPECT_EQ(0, FolderWritableUnprivileged(programFolder));
    EXPECT_EQ(0, FolderWritableUnprivileged(programFolder + "/"));
    EXPECT_EQ(1, FolderWritableUnprivileged(shared)) << "a folder everyone may write";
    chmod(programFolder.c_str(), 0755);
}

} // namespace
