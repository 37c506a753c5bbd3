/*
 * Checks the wrappers sql_connection and sql_statement: result codes, binding, walking rows,
 * preparing again and failures. SetUp fills a small table over a separate connection and then
 * connects m_db, which takes its path from g_strDbPath. Statement failures come back as SQLite
 * codes from execute, but as a database_error when rows are being fetched. The last test gives two
 * threads a connection each and makes them compete for the write lock.
 */
#include "storage/sqlstatement.h"
#include "tests/storage/storagefixture.h"

#include "base/processstate.h"

#include <condition_variable>
#include <sqlite3.h>
#include <thread>

class SqlAccessTest : public StorageTest
{
protected:
    void SetUp() override
    {
        // Two rows share the name 'b', which the counting test relies on.
        ASSERT_TRUE(RunSql("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                           "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'b');"));
        ASSERT_TRUE(m_db.connect());
    }

    // As a fixture member it outlives the statements, which are locals of the test bodies.
    sql_connection m_db;
};

TEST_F(SqlAccessTest, ExecuteReportsDoneAsZeroAndEveryOtherStepCodeUnchanged)
{
    sql_statement select(m_db, "SELECT name FROM t");
    EXPECT_EQ(select.execute(), SQLITE_ROW);

    sql_statement insert(m_db, "INSERT INTO t VALUES (4, 'c')");
    EXPECT_EQ(insert.execute(), 0);

    sql_statement duplicate(m_db, "INSERT INTO t VALUES (4, 'again')");
    // Row 4 was inserted just above, so the primary key refuses this one.
    EXPECT_EQ(duplicate.execute(), SQLITE_CONSTRAINT);

    // A statement whose preparation failed has no handle: stepping it is SQLite's misuse.
    sql_statement broken(m_db, "SELEKT 1");
    EXPECT_EQ(broken.execute(), SQLITE_MISUSE);
}

TEST_F(SqlAccessTest, FirstIntCountsMatchingRows)
{
    const std::string b = "b";
    const std::string z = "z";
    sql_statement count(m_db, "SELECT COUNT(*) FROM t WHERE name=?");
    ASSERT_EQ(count.bind(1, b), SQLITE_OK);
    EXPECT_EQ(count.first_int(), 2);
    // The same object can be prepared again while its last step was successful, unlike after a
    // failed one.
    ASSERT_EQ(count.prepare("SELECT COUNT(*) FROM t WHERE name=?"), SQLITE_OK);
    ASSERT_EQ(count.bind(1, z), SQLITE_OK);
    // COUNT still returns a row when nothing matches, so this 0 is a value read and not a missing
    // row.
    EXPECT_EQ(count.first_int(), 0);
}

TEST_F(SqlAccessTest, RowsAreWalkedWithTheirColumns)
{
    sql_statement rows(m_db, "SELECT id, name, NULL FROM t ORDER BY id");
    std::string seen;
    while (rows.next_row()) {
        seen += std::to_string(rows.column_int(0)) + rows.column_text(1);
        // SQL NULL comes back as a null pointer, so a column that may be NULL has to be checked
        // before a string is made from it.
        EXPECT_EQ(rows.column_text(2), nullptr);
    }
    EXPECT_EQ(seen, "1a2b3b");
}

TEST_F(SqlAccessTest, UnknownParameterNameBindsNothingAndTheStatementStillRuns)
{
    const std::string value = "x";
    sql_statement insert(m_db, "INSERT INTO t (id, name) VALUES (9, :name)");
    // An unknown name has no parameter index and SQLite refuses the bind. The real :name stays
    // unbound, which SQLite treats as NULL, hence "<null>" below.
    EXPECT_EQ(insert.bind(":other", value), SQLITE_RANGE);
    EXPECT_EQ(insert.execute(), 0);
    insert.finish();
    EXPECT_EQ(QueryText("SELECT name FROM t WHERE id=9"), "<null>");
}

TEST_F(SqlAccessTest, NamedTextIsBoundUpToItsTerminatingZero)
{
    // The length 5 keeps the zero byte inside the string, so the cut to "ab" happens in bind and
    // not here.
    const std::string value("ab\0cd", 5);
    sql_statement insert(m_db, "INSERT INTO t (id, name) VALUES (9, :name)");
    EXPECT_EQ(insert.bind(":name", value), SQLITE_OK);
    EXPECT_EQ(insert.execute(), 0);
    insert.finish();
    EXPECT_EQ(QueryText("SELECT name FROM t WHERE id=9"), "ab");
}

TEST_F(SqlAccessTest, PrepareAfterAFailedStatementReturnsTheOldFailure)
{
    sql_statement statement(m_db, "INSERT INTO t VALUES (1, 'duplicate')");
    ASSERT_EQ(statement.execute(), SQLITE_CONSTRAINT);
    // prepare first disposes of the old statement, and SQLite then repeats the failure of its last
    // step. That code is returned and the new SQL is not compiled; with the old handle gone, the
    // next prepare works.
    EXPECT_EQ(statement.prepare("SELECT 1"), SQLITE_CONSTRAINT);
    EXPECT_EQ(statement.execute(), SQLITE_MISUSE) << "nothing was prepared";
    EXPECT_EQ(statement.prepare("SELECT 1"), SQLITE_OK);
    EXPECT_EQ(statement.execute(), SQLITE_ROW);
}

TEST_F(SqlAccessTest, StepFailureWhileWalkingRowsRaisesTheConnectionsError)
{
    // The connection is closed first, so the file is replaced while nothing has it open.
    m_db.disconnect();
    WriteDatabaseBytes(std::string(4096, '\x5a'));
    ASSERT_TRUE(m_db.connect()) << "SQLite opens lazily; the damage shows on first use";
    sql_statement rows(m_db, "SELECT COUNT(*) FROM sqlite_master");
    try {
        rows.first_int();
        FAIL() << "no database_error";
    } catch (const sqlite3pp::database_error& error) {
        EXPECT_STREQ(error.what(), "file is not a database");
    }
    // SQLite refuses to close a connection with unfinished statements, and rows is still in scope
    // here.
    rows.finish();
    m_db.disconnect();
}

TEST_F(SqlAccessTest, ConnectFailsWhereTheFileCannotBeOpened)
{
    m_db.disconnect();
    g_strDbPath = m_dir.File("missing-folder/main.db");
    sql_connection db;
    EXPECT_FALSE(db.connect());
    EXPECT_FALSE(db.error_message().empty());
}

// The second writer meets the first one's lock and must wait for it, not fail with SQLITE_BUSY.
TEST_F(SqlAccessTest, SecondWriterOnAnotherThreadWaitsForTheFirst)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool locked = false;
    bool secondStarted = false;
    // Starts at a value other than 0, so a thread that did not get as far as its insert fails the
    // check.
    int firstResult = -1;
    int secondResult = -1;

    std::thread first([&] {
        sql_connection db;
        ASSERT_TRUE(db.connect());
        // IMMEDIATE takes the write lock at once, so it is held before the other thread is told to
        // go on.
        sql_statement statement(db, "BEGIN IMMEDIATE");
        statement.execute();
        statement.prepare("INSERT INTO t VALUES (10, 'first')");
        firstResult = statement.execute();
        std::unique_lock<std::mutex> lock(mutex);
        locked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return secondStarted; });
        lock.unlock();
        // Give the second writer time to run into the lock; the outcome must not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        statement.prepare("COMMIT");
        statement.execute();
    });
    std::thread second([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return locked; });
        }
        sql_connection db;
        ASSERT_TRUE(db.connect());
        sql_statement statement(db, "INSERT INTO t VALUES (11, 'second')");
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Announced before the insert and not after it: the insert waits for the first
            // thread's COMMIT, which in turn waits for this flag.
            secondStarted = true;
            changed.notify_all();
        }
        secondResult = statement.execute();
    });
    first.join();
    second.join();
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(secondResult, 0);
    // Both rows being there shows that the waiting insert was carried out and not dropped.
    EXPECT_EQ(QueryText("SELECT group_concat(name) FROM (SELECT name FROM t WHERE id >= 10 ORDER BY id)"),
              "first,second");
}
