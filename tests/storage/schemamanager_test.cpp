/*
 * Runs ApplySchema on scripts and checks the result it returns and the database it leaves behind.
 * ApplySchema opens the path in g_strDbPath, while the checks read m_strDbFile through QueryText
 * on a connection of their own, so both must name the same file wherever a test compares contents.
 * The tests go through new, older, unopenable and damaged databases. Messages() staying empty
 * shows that failures reach the caller through CResult and not through a message box.
 */
#include "storage/schemamanager.h"
#include "tests/storage/storagefixture.h"

#include "base/fileutil.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/filesystem.h"
#include "storage/accountstore.h"
#include "storage/databaseerror.h"

#include <random>

namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::string RandomBytes(size_t size)
{
    std::mt19937 generator(20261220);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// The inner SELECT sorts first, so group_concat yields a stable list such as "a,b,c". Without
// tables it yields NULL, which QueryText shows as "<null>".
const char kTables[] =
    "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY name)";

} // namespace

class SchemaManagerTest : public StorageTest
{
protected:
    // Gives "name type default" per column, joined by '|'. SQLite reports a default as it is
    // written in SQL, so an empty text default appears as two quotes, while '-' means that there
    // is none. The table name is pasted into the statement and must not hold a quote.
    std::string Columns(const std::string& table)
    {
        return QueryText("SELECT group_concat(name || ' ' || type || ' ' || ifnull(dflt_value, '-'), '|') FROM "
                         "pragma_table_info('" +
                         table + "')");
    }
};

TEST_F(SchemaManagerTest, AccountsScriptIsItsNineFragmentsEachFollowedByTwoTabs)
{
    EXPECT_EQ(g_strAccountsScript.size(), 342u);
    size_t pairs = 0;
    // The search goes on two characters after a hit, so pairs do not overlap: four tabs count as
    // two.
    for (size_t at = g_strAccountsScript.find("\t\t"); at != std::string::npos;
         at = g_strAccountsScript.find("\t\t", at + 2))
        ++pairs;
    EXPECT_EQ(pairs, 9u);
    EXPECT_EQ(g_strAccountsScript.substr(g_strAccountsScript.size() - 2), "\t\t");
}

TEST_F(SchemaManagerTest, FreshDatabaseGetsTheTableAndIndexAndLaterStartsChangeNothing)
{
    ASSERT_TRUE(ApplySchema(g_strAccountsScript));
    EXPECT_EQ(Columns("accounts"), "schoolid VARCHAR(64) ''|uname VARCHAR(256) ''|password VARCHAR(256) ''|"
                                   "autologin INTEGER(4) 0|savepwd INTEGER(4) 0|lasttime BIGINT(128) 0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='index_lasttime'"), "1");
    // Holds the definition of each table and index, so a later start that adds or rewrites one
    // changes this string.
    const std::string created = QueryText("SELECT group_concat(sql, '|') FROM sqlite_master");

    // The index statement has no blank before its bracket: it runs again, fails and is rolled back silently.
    EXPECT_TRUE(ApplySchema(g_strAccountsScript));
    EXPECT_TRUE(ApplySchema(g_strAccountsScript));
    EXPECT_EQ(QueryText("SELECT group_concat(sql, '|') FROM sqlite_master"), created);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SchemaManagerTest, OlderVersionDatabaseGetsItsMissingColumnsAsTheScriptWritesThem)
{
    UseFixture("olderversion.db");
    ASSERT_TRUE(ApplySchema(g_strAccountsScript));
    EXPECT_EQ(Columns("accounts"), "schoolid VARCHAR(64) ''|uname VARCHAR(256) ''|password VARCHAR(256) ''|"
                                   "autologin INTEGER(4) 0|savepwd INTEGER(4) 0|lasttime BIGINT(128) 0");
    const std::string sql = QueryText("SELECT sql FROM sqlite_master WHERE name='accounts'");
    // SQLite keeps the wording of an added column in the table's stored SQL, so the brackets show
    // that the script's own text was used.
    EXPECT_NE(sql.find("[savepwd] INTEGER(4) DEFAULT 0"), std::string::npos) << sql;
    EXPECT_NE(sql.find("[lasttime] BIGINT(128) DEFAULT 0"), std::string::npos) << sql;
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM sqlite_master WHERE name='index_lasttime'"), "1");
    // The closing "00" of both rows is the two new columns' defaults. A NULL in any of the four
    // would turn the whole joined value into NULL, and group_concat would drop that row.
    EXPECT_EQ(QueryText("SELECT group_concat(uname || password || savepwd || lasttime) FROM accounts"),
              "zhangsanplain-secret-100,李四密码二00");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SchemaManagerTest, ColumnNamesAreMatchedWithLike)
{
    // LIKE ignores ASCII case and takes '_' as any one character, so [id] finds ID and [a_b] finds
    // aXb. Only [new] counts as missing and is added.
    ASSERT_TRUE(RunSql("CREATE TABLE [t] ([ID] INTEGER, [aXb] INTEGER)"));
    ASSERT_TRUE(ApplySchema("CREATE TABLE [t] ([id] INTEGER,[a_b] INTEGER,[new] TEXT DEFAULT 'n');"));
    EXPECT_EQ(Columns("t"), "ID INTEGER -|aXb INTEGER -|new TEXT 'n'");
}

TEST_F(SchemaManagerTest, ColumnThatCannotBeAddedStopsTheScriptWithItsTextAndCause)
{
    ASSERT_TRUE(RunSql("CREATE TABLE [t] ([a] INTEGER)"));
    const CResult result = ApplySchema("CREATE TABLE [t] ([a] INTEGER,[b] INTEGER DEFAULT 1,[c] INTEGER PRIMARY "
                                       "KEY,[d] INTEGER);CREATE TABLE [u] ([x] INTEGER);");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Text(), L"SQL执行失败！");
    EXPECT_NE(result.Cause().find("[c] INTEGER PRIMARY KEY"), std::string::npos) << result.Cause();
    // Different first and last positions mean the phrase occurs at least twice: once in the
    // column's text and once in SQLite's message.
    EXPECT_NE(result.Cause().find("PRIMARY KEY"), result.Cause().rfind("PRIMARY KEY")) << "SQLite's own report";
    EXPECT_TRUE(Messages().empty()) << "storage shows nothing itself";
    // Column b was added before the failure and stays. Column d and table u come after it and are
    // not reached.
    EXPECT_EQ(Columns("t"), "a INTEGER -|b INTEGER 1");
    EXPECT_EQ(QueryText(kTables), "t");
}

TEST_F(SchemaManagerTest, ScriptLinesAndStatementsAreCutAsTheProgramAlwaysHas)
{
    struct Case
    {
        const char* name;
        const char* script;
        const char* tables;
    };
    const Case cases[] = {
        {"a comment drops its whole line",
         "CREATE TABLE [a] ([x] INTEGER);\nCREATE TABLE [b] ([x] INTEGER); /* b */\n"
         "CREATE TABLE [c] ([x] INTEGER);",
         "a,c"},
        {"only the pragma line goes",
         "CREATE TABLE [a] ([x] INTEGER);\nCREATE TABLE [b] ([x] INTEGER);\n"
         "pragma foreign_keys=ON;\nCREATE TABLE [c] ([x] INTEGER);",
         "a,b,c"},
        {"after a blank line the rest is one line",
         "CREATE TABLE [a] ([x] INTEGER);\n\nCREATE TABLE [b] ([x] "
         "INTEGER);\npragma foreign_keys=ON;\nCREATE TABLE [c] ([x] INTEGER);",
         "a"},
        {"transaction lines are dropped",
         "begin transaction;\r\nCREATE TABLE [a] ([x] INTEGER);\r\n"
         "CREATE TABLE [b] ([x] INTEGER);\r\ncommit transaction;\r\n",
         "a,b"},
        {"drop table lines are dropped", "CREATE TABLE [a] ([x] INTEGER);\ndrop table a;", "a"},
        {"a failing statement does not stop the next",
         "CREATE TABLE [a] ([x] INTEGER);INSERT INTO nowhere VALUES "
         "(1);CREATE TABLE [b] ([x] INTEGER);",
         "a,b"},
        {"after two semicolons the rest is one statement",
         "CREATE TABLE [a] ([x] INTEGER);;CREATE TABLE [b] ([x] INTEGER);CREATE TABLE [c] ([x] INTEGER);", "a,b"},
    };
    for (const Case& c : cases) {
        // A new folder per case starts from no database. Both paths have to move together, or
        // QueryText would look into another file than the one ApplySchema filled.
        TempDir dir;
        g_strDbPath = dir.File("main.db");
        m_strDbFile = g_strDbPath;
        EXPECT_TRUE(ApplySchema(c.script)) << c.name;
        EXPECT_EQ(QueryText(kTables), c.tables) << c.name;
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SchemaManagerTest, EmptyScriptOpensNothing)
{
    const CResult result = ApplySchema("");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Text(), L"") << "nothing for the agent to read";
    // The fixture sets the path without making the file, so a file here could only come from
    // ApplySchema.
    EXPECT_FALSE(FileExists(WideFromUtf8(m_strDbFile)));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SchemaManagerTest, DatabaseThatCannotBeOpenedIsReported)
{
    // SQLite creates a missing file but not its missing folder, so the opening itself fails.
    g_strDbPath = m_dir.File("missing-folder/main.db");
    const CResult result = ApplySchema(g_strAccountsScript);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.Text(), L"数据库打开失败！");
    EXPECT_EQ(result.Cause(), "unable to open database file");
    EXPECT_TRUE(Messages().empty()) << "storage shows nothing itself";
}

TEST_F(SchemaManagerTest, FileThatIsNotADatabaseFailsWithSQLitesReportWithoutTouchingTheFile)
{
    const std::string garbage = RandomBytes(8192);
    WriteDatabaseBytes(garbage);
    // Starting from success makes the check below fail if ApplySchema throws before assigning a
    // result.
    CResult result = CResult::Success();
    EXPECT_NO_THROW(result = ApplySchema(g_strAccountsScript));
    EXPECT_FALSE(result);
    // SQLite opens the file without reading it, so the damage shows at the first statement and
    // gives the SQL text instead of the opening one.
    EXPECT_EQ(result.Text(), L"SQL执行失败！");
    EXPECT_EQ(result.Cause(), "file is not a database");
    EXPECT_TRUE(Messages().empty()) << "storage shows nothing itself";
    EXPECT_TRUE(ReadDatabaseBytes() == garbage) << "the damaged file was changed";
}
