/*
 * Checks how sign-in accounts are saved and loaded, first on a working SQLite database and then on
 * damaged files. Tests write through SaveAccount or raw SQL, then compare the names LoadAccounts
 * returns with the global g_accounts cache that the same call refills. The lasttime column decides
 * both the list's order and whose company is listed, so many tests overwrite it after saving. The
 * cache is shared by the whole process, so a test calls LoadAccounts before it reads an account
 * from it.
 */
#include "storage/accountstore.h"
#include "tests/storage/storagefixture.h"

#include "base/processstate.h"
#include "storage/schemamanager.h"

#include <algorithm>
#include <random>

class AccountStoreTest : public StorageTest
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // accounts table.
    void SetUp() override { ASSERT_TRUE(ApplySchema(g_strAccountsScript)); }

    // Replaces the time stamped by SaveAccount, since saves made in quick succession give no order
    // to rely on. The name is bound as ?1, so names with quotes work here.
    void SetLastTime(const std::string& uname, int64_t time)
    {
        ASSERT_TRUE(RunSqlWithText("UPDATE accounts SET lasttime=" + std::to_string(time) + " WHERE uname=?1", uname));
    }

    // Reads the column as it is stored, without the decoding done on load. The name is pasted into
    // the SQL, so it must not contain a single quote.
    std::string StoredPassword(const std::string& uname)
    {
        return QueryText("SELECT password FROM accounts WHERE uname='" + uname + "'");
    }

    // Returns a placeholder for an absent account, so that a missing row shows up as a failed
    // comparison instead of a null dereference.
    static S_APP_ACCOUNT Cached(const std::string& uname)
    {
        const S_APP_ACCOUNT* account = g_accounts.Find(uname);
        return account ? *account : S_APP_ACCOUNT{"<missing>", "", "", -1, -1};
    }
};

using Names = std::vector<std::string>;

TEST_F(AccountStoreTest, FirstRunHasNoAccounts)
{
    // The planted entry proves that a load empties the cache even when the table has no rows to
    // put there.
    g_accounts.Insert("stale", S_APP_ACCOUNT{});
    EXPECT_EQ(LoadAccounts(), Names{});
    EXPECT_EQ(g_accounts.GetCount(), 0u);
}

TEST_F(AccountStoreTest, ListHoldsTheNewestCompanysUsersNewestFirstAndTheCacheHoldsEveryone)
{
    ASSERT_EQ(SaveAccount("1001", "a1", "pa1", 1, 0), L"");
    ASSERT_EQ(SaveAccount("1001", "a2", "pa2", 0, 1), L"");
    ASSERT_EQ(SaveAccount("1002", "b1", "pb1", 1, 1), L"");
    ASSERT_EQ(SaveAccount("1002", "b2", "pb2", 0, 0), L"");
    SetLastTime("a1", 1000);
    SetLastTime("a2", 2000);
    SetLastTime("b1", 3000);
    SetLastTime("b2", 4000);

    // The row b2 is newest at 4000, so company 1002 is chosen and b1 at 3000 follows. Both users
    // of 1001 are left out of the list but stay in the cache.
    EXPECT_EQ(LoadAccounts(), (Names{"b2", "b1"}));
    EXPECT_EQ(g_accounts.GetCount(), 4u);
    const S_APP_ACCOUNT a2 = Cached("a2");
    EXPECT_EQ(a2.schoolid, "1001");
    EXPECT_EQ(a2.password, "pa2");
    // The two flags of a2 differ, so swapping them while saving or loading would fail here.
    EXPECT_EQ(a2.savepwd, 0);
    EXPECT_EQ(a2.autologin, 1);
    EXPECT_EQ(Cached("b1").password, "pb1");
}

TEST_F(AccountStoreTest, SigningInAgainUpdatesTheRowAndMovesItToTheTop)
{
    ASSERT_EQ(SaveAccount("1001", "old", "first", 1, 1), L"");
    ASSERT_EQ(SaveAccount("1001", "other", "x", 1, 0), L"");
    SetLastTime("old", 10);
    SetLastTime("other", 20);
    ASSERT_EQ(LoadAccounts(), (Names{"other", "old"}));

    ASSERT_EQ(SaveAccount("1001", "old", "second", 0, 0), L"");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM accounts"), "2");
    // The save must stamp a time above the 20 of the other row, or the order expected next would
    // not change.
    EXPECT_GT(std::stoll(QueryText("SELECT lasttime FROM accounts WHERE uname='old'")), 20);
    EXPECT_EQ(LoadAccounts(), (Names{"old", "other"}));
    const S_APP_ACCOUNT old = Cached("old");
    EXPECT_EQ(old.password, "second");
    EXPECT_EQ(old.savepwd, 0);
    EXPECT_EQ(old.autologin, 0);

    // A new company for the same user: the list follows the newest row's company.
    ASSERT_EQ(SaveAccount("2002", "other", "x", 1, 0), L"");
    // The user named old still belongs to 1001, so it leaves the list once the newest row is one
    // of 2002.
    EXPECT_EQ(LoadAccounts(), (Names{"other"}));
}

TEST_F(AccountStoreTest, PasswordIsStoredProtectedEvenWhenItIsNotToBeRemembered)
{
    ASSERT_EQ(SaveAccount("1001", "agent", "s3cret", 0, 0), L"");
    const std::string stored = StoredPassword("agent");
    EXPECT_EQ(stored.find("s3cret"), std::string::npos) << stored;
    EXPECT_EQ(QueryText("SELECT savepwd FROM accounts WHERE uname='agent'"), "0");
    LoadAccounts();
    EXPECT_EQ(Cached("agent").password, "s3cret");
}

TEST_F(AccountStoreTest, OlderVersionAccountsLoadInTheClearAndAreProtectedAtTheNextSave)
{
    UseFixture("olderversion.db");
    // SetUp ran the script before the fixture database was brought in, so it is applied again,
    // this time over existing rows.
    ASSERT_TRUE(ApplySchema(g_strAccountsScript));
    Names names = LoadAccounts();
    // Sorting takes lasttime out of the check. The ASCII name comes first because the UTF-8 bytes
    // of the Chinese one are higher.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"zhangsan", "李四"}));
    EXPECT_EQ(Cached("zhangsan").password, "plain-secret-1");
    EXPECT_EQ(Cached("zhangsan").autologin, 1);
    EXPECT_EQ(Cached("李四").password, "密码二");

    ASSERT_EQ(SaveAccount("1001", "zhangsan", "plain-secret-1", 1, 1), L"");
    EXPECT_NE(StoredPassword("zhangsan"), "plain-secret-1");
    // Only the account being saved is converted; the other row keeps its clear text.
    EXPECT_EQ(StoredPassword("李四"), "密码二");
    EXPECT_EQ(LoadAccounts().front(), "zhangsan");
    EXPECT_EQ(Cached("zhangsan").password, "plain-secret-1");
}

TEST_F(AccountStoreTest, StoredFlagsAreParsedLikeAtoiAndRowsWithNullsAreSkipped)
{
    // The flags are stored as text on purpose: '1abc' loads as 1, 'x' as 0 and ' 7' as 7. The two
    // rows with NULL have the latest times, 9 and 8, so they would head the list or decide its
    // company if they were counted.
    ASSERT_TRUE(RunSql("INSERT INTO accounts (schoolid, uname, password, autologin, savepwd, lasttime) VALUES "
                       "('1001', 'two', 'p', 2, '1abc', 3),"
                       "('1001', 'text', 'p', 'x', ' 7', 2),"
                       "(NULL, 'nocompany', 'p', 0, 0, 9),"
                       "('1001', 'nopassword', NULL, 0, 0, 8)"));
    EXPECT_EQ(LoadAccounts(), (Names{"two", "text"}));
    EXPECT_EQ(g_accounts.GetCount(), 2u);
    EXPECT_EQ(Cached("two").autologin, 2);
    EXPECT_EQ(Cached("two").savepwd, 1);
    EXPECT_EQ(Cached("text").autologin, 0);
    EXPECT_EQ(Cached("text").savepwd, 7);
}

TEST_F(AccountStoreTest, QuotesSemicolonsEmojiAndChineseAreKeptByteForByte)
{
    const std::vector<std::string> names = {
        "o'brien", "say \"hi\"", "x'); DROP TABLE accounts; --", "坐席😀", "`uname`=?", "tab\tand\nnewline",
    };
    // Times count down from 100 to 95 over the six names, so the newest-first list must equal the
    // vector as written.
    int64_t time = 100;
    for (const std::string& name : names) {
        ASSERT_EQ(SaveAccount("公司'; --", name, name + "🔑", 1, 0), L"") << name;
        SetLastTime(name, time--);
    }
    EXPECT_EQ(LoadAccounts(), names);
    for (const std::string& name : names) {
        const S_APP_ACCOUNT account = Cached(name);
        EXPECT_EQ(account.uname, name);
        EXPECT_EQ(account.schoolid, "公司'; --");
        EXPECT_EQ(account.password, name + "🔑");
    }
}

TEST_F(AccountStoreTest, FailedWritesReportTheirTexts)
{
    ASSERT_EQ(SaveAccount("1001", "known", "p", 1, 0), L"");
    // Both kinds of write are blocked while reads still work, so the text returned tells which
    // statement the save had chosen: UPDATE for a known user, INSERT for a new one.
    ASSERT_TRUE(RunSql("CREATE TRIGGER no_insert BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'no'); END;"
                       "CREATE TRIGGER no_update BEFORE UPDATE ON accounts BEGIN SELECT RAISE(ABORT, 'no'); END;"));
    EXPECT_EQ(SaveAccount("1001", "known", "p", 1, 0), L"更新数据库错误");
    EXPECT_EQ(SaveAccount("1001", "new", "p", 1, 0), L"插入数据库错误");

    // SQLite creates a missing file but not a missing folder, so opening fails before any
    // statement runs.
    g_strDbPath = m_dir.File("missing-folder/main.db");
    EXPECT_EQ(SaveAccount("1001", "new", "p", 1, 0), L"打开数据库错误");
    g_accounts.Insert("stale", S_APP_ACCOUNT{});
    EXPECT_EQ(LoadAccounts(), Names{});
    EXPECT_EQ(g_accounts.GetCount(), 0u);
}

class DamagedDatabaseTest : public StorageTest
{
};

TEST_F(DamagedDatabaseTest, FileOfRandomBytesReportsAndEndsNothing)
{
    // The fixed seed yields the same bytes on every run.
    std::mt19937 generator(7);
    std::string garbage(16384, '\0');
    for (char& c : garbage)
        c = static_cast<char>(generator() & 0xFF);
    WriteDatabaseBytes(garbage);

    EXPECT_EQ(ApplySchema(g_strAccountsScript).Text(), L"SQL执行失败！");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(LoadAccounts(), Names{});
    EXPECT_NE(SaveAccount("1001", "agent", "p", 1, 0), L"");
    // Comparing inside EXPECT_TRUE keeps a failure from printing 16 KB of binary data.
    EXPECT_TRUE(ReadDatabaseBytes() == garbage) << "the damaged file was changed";
}

TEST_F(DamagedDatabaseTest, EmptyFileIsAnEmptyDatabase)
{
    WriteDatabaseBytes("");
    EXPECT_TRUE(ApplySchema(g_strAccountsScript));
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(SaveAccount("1001", "agent", "p", 1, 0), L"");
    EXPECT_EQ(LoadAccounts(), Names{"agent"});
}

// SQLite refuses a file shorter than its header's page count as a whole; a file cut inside its last page
// opens, and the rows on the missing part fail while they are walked.
TEST_F(DamagedDatabaseTest, TruncatedFileLoadsWhatCanBeReadAndEndsNothing)
{
    ASSERT_TRUE(ApplySchema(g_strAccountsScript));
    std::string rows;
    for (int i = 0; i < 2000; ++i) {
        // The times fall from 2000 for user0 to 1 for user1999, and the 100-character passwords
        // spread the rows over many pages.
        rows += std::string(i ? "," : "") + "('1001', 'user" + std::to_string(i) + "', '" + std::string(100, 'p') +
                "', 0, 0, " + std::to_string(2000 - i) + ")";
    }
    ASSERT_TRUE(
        RunSql("INSERT INTO accounts (schoolid, uname, password, autologin, savepwd, lasttime) VALUES " + rows));
    const std::string whole = ReadDatabaseBytes();
    const size_t pageSize = std::stoul(QueryText("PRAGMA page_size"));
    // With more than 50 pages, losing half a page at the end costs only a small share of the file.
    ASSERT_GT(whole.size(), 50 * pageSize);

    WriteDatabaseBytes(whole.substr(0, whole.size() / 2 + pageSize / 2));
    EXPECT_EQ(ApplySchema(g_strAccountsScript).Text(), L"SQL执行失败！");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(LoadAccounts(), Names{});
    EXPECT_NE(SaveAccount("1001", "late", "p", 1, 0), L"");

    // Only the second half of the last page is cut off here, so the file still opens.
    WriteDatabaseBytes(whole.substr(0, whole.size() - pageSize / 2));
    const Names names = LoadAccounts();
    EXPECT_GT(names.size(), 0u);
    EXPECT_LT(names.size(), 2000u);
    // The newest row was also inserted first, far from the cut, so it must survive and lead the
    // list.
    EXPECT_EQ(names.front(), "user0");
    EXPECT_EQ(g_accounts.GetCount(), names.size());
}
