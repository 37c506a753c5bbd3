/*
 * Brings the database up to a creation script while keeping the data in it. The script is filtered
 * by lines, cut into statements at the semicolons, and each statement is handled by its spelling:
 * a missing table is created, an existing one gets the columns it lacks, other statements are run.
 * No transaction spans the whole run, so what was done before a failure stays, and the next start
 * goes on from there.
 */
#include "storage/schemamanager.h"

#include "base/textutil.h"
#include "storage/databaseerror.h"
#include "storage/sqlstatement.h"

#include <vector>

namespace {

const wchar_t kOpenFailed[] = L"数据库打开失败！";
const wchar_t kSqlFailed[] = L"SQL执行失败！";

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Script lines holding comments, transaction control, table drops or pragmas are not the program's to run.
std::string FilterLines(const std::string& script)
{
    std::string joined;
    for (const std::string& line : SplitString("\n", script)) {
        // A match drops the whole line. The accounts script has no line breaks and so counts as
        // one line: any of these words in it would drop all of it.
        if (line.empty() || Contains(line, "/*") || Contains(line, "begin transaction") ||
            Contains(line, "commit transaction") || Contains(line, "drop table") || Contains(line, "pragma"))
            continue;
        // Lines are joined with nothing between them, so a statement that spans lines needs its
        // own blanks: "INTEGER" and "DEFAULT 0" on two lines would become "INTEGERDEFAULT 0".
        joined += line;
    }
    std::string text;
    for (char c : joined) {
        if (c != '\r' && c != '\n')
            text += c;
    }
    return text;
}

void RunUnchecked(sql_connection& db, const std::string& sql)
{
    sql_statement statement(db, sql);
    statement.execute();
}

// Runs one statement in a transaction of its own; a failure is rolled back and not reported.
void RunPlainStatement(sql_connection& db, const std::string& sql)
{
    RunUnchecked(db, "BEGIN IMMEDIATE");
    bool failed;
    {
        // The block ends the statement's life before COMMIT or ROLLBACK runs, since SQLite can
        // refuse to commit while a write is still pending.
        sql_statement statement(db, sql);
        failed = statement.execute() != 0;
    }
    RunUnchecked(db, failed ? "ROLLBACK" : "COMMIT");
}

int CountTables(sql_connection& db, const std::string& table)
{
    sql_statement count(db, "SELECT COUNT(*) FROM SQLITE_MASTER WHERE TBL_NAME=? AND TYPE='table'");
    count.bind(1, table);
    return count.first_int();
}

// Adds the columns of a table statement that the existing table's stored creation text does not mention.
CResult AddMissingColumns(sql_connection& db, const std::string& statement, const std::string& table)
{
    // The split took the closing ";", which is put back so that ");" marks the end of the column
    // list. The start must read exactly "CREATE TABLE [name] (", with one blank before the
    // parenthesis.
    const std::string columns = TextBetween(statement + ";", "CREATE TABLE [" + table + "] (", ");");
    // Every comma separates two pieces, so a definition must not hold one itself: DECIMAL(10,2)
    // would be torn apart.
    for (const std::string& piece : SplitString(",", columns)) {
        const std::string definition = TrimSpace(piece);
        // "[autologin] INTEGER(4) DEFAULT 0" gives "%[autologin]%". The brackets keep a column
        // from matching inside a longer name.
        const std::string pattern = "%[" + TextBetween(definition, "[", "]") + "]%";
        int present;
        {
            sql_statement count(db,
                                "SELECT COUNT(*) FROM SQLITE_MASTER WHERE TBL_NAME=? AND TYPE='table' AND SQL LIKE ?");
            count.bind(1, table);
            count.bind(2, pattern);
            present = count.first_int();
        }
        if (present != 0)
            continue;
        // SQLite writes an added column into the stored creation text, so after a failure further
        // on the next run finds this one present and skips it.
        sql_statement alter(db, "ALTER TABLE [" + table + "] ADD " + definition);
        if (alter.execute() != 0)
            return CResult::Failure(kSqlFailed,
                                    "adding column " + definition + " to " + table + ": " + db.error_message());
    }
    return CResult::Success();
}

int CountIndexes(sql_connection& db, const std::string& index)
{
    sql_statement count(db, "SELECT COUNT(*) FROM SQLITE_MASTER WHERE NAME=:indexname AND TYPE='index'");
    count.bind(":indexname", index);
    return count.first_int();
}

// Raises database_error when SQLite cannot run a count query (a damaged file, say).
CResult ApplyStatements(sql_connection& db, const std::string& text)
{
    for (const std::string& statement : SplitString(";", text)) {
        if (statement.empty())
            continue;
        if (Contains(statement, "CREATE TABLE")) {
            const std::string table = TextBetween(statement, "CREATE TABLE [", "]");
            if (CountTables(db, table) == 0) {
                RunPlainStatement(db, statement);
            } else if (CResult added = AddMissingColumns(db, statement, table); !added) {
                return added;
            }
        } else if (Contains(statement, "CREATE ") && Contains(statement, " INDEX ")) {
            // This branch needs a blank on both sides of INDEX. The accounts script's "CREATE
            // INDEX[index_lasttime]" goes to the last branch, where running it again fails on the
            // existing index and is rolled back.
            if (CountIndexes(db, TextBetween(statement, "INDEX [", "]")) == 0)
                RunPlainStatement(db, statement);
        } else {
            RunPlainStatement(db, statement);
        }
    }
    return CResult::Success();
}

} // namespace

CResult ApplySchema(const std::string& script)
{
    if (script.empty())
        return CResult::Failure(std::wstring(), "the creation script is empty");
    const std::string text = FilterLines(script);

    sql_connection db;
    if (!db.connect())
        return CResult::Failure(kOpenFailed, db.error_message());
    CResult result = CResult::Success();
    // A database_error ends here as a Failure, so callers need no try block of their own.
    try {
        result = ApplyStatements(db, text);
    } catch (const sqlite3pp::database_error& error) {
        result = CResult::Failure(kSqlFailed, error.what());
    }
    db.disconnect();
    return result;
}
