// The database file is the agent's alone from its first byte, as every file of the data directory.

#include "base/processstate.h"
#include "storage/accountstore.h"
#include "storage/schemamanager.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(DatabaseMode, ANewDatabaseIsOwnerOnlyFromItsFirstByteWhateverTheUmask)
{
    TempDir dir;
    g_strDbPath = dir.File("main.db");
    const mode_t old = umask(0);
    const bool applied = ApplySchema(g_strAccountsScript).Succeeded();
    umask(old);
    EXPECT_TRUE(applied);
    struct stat info;
    ASSERT_EQ(stat(g_strDbPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
