/*
 * Keeps the remembered accounts in one SQLite table, a row per user name. Saving stamps the row
 * with the current time, and that stamp alone orders the reads: loading goes from the newest row
 * down, and the last-used lookup takes the top one. Passwords are protected on the way into the
 * table and opened on the way out. Saving leaves g_accounts as it was; the next load brings it up
 * to date.
 */
#include "storage/accountstore.h"

#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/filesystem.h"
#include "platform/secretprotect.h"
#include "storage/sqlstatement.h"

#include <cstdlib>
#include <ctime>

namespace {

const char kAccountsScript[] = "CREATE TABLE [accounts] (\t\t"
                               "[schoolid] VARCHAR(64) DEFAULT(''),\t\t"
                               "[uname] VARCHAR(256) NOT NULL DEFAULT(''),\t\t"
                               "[password] VARCHAR(256) DEFAULT(''),\t\t"
                               "[autologin] INTEGER(4) DEFAULT 0,\t\t"
                               "[savepwd] INTEGER(4) DEFAULT 0,\t\t"
                               "[lasttime] BIGINT(128) DEFAULT 0,\t\t"
                               "CONSTRAINT[] PRIMARY KEY([uname]));\t\t"
                               "CREATE INDEX[index_lasttime] ON[accounts]([lasttime]);\t\t";
// Stops the build when an edit changes the length, be it by a single tab; the schema manager
// depends on the exact spelling.
static_assert(sizeof(kAccountsScript) - 1 == 342, "the accounts script is 342 bytes");

// LoadAccounts reads these columns by position, 0 to 4, and relies on the newest row coming first.
const char kListSql[] =
    "SELECT `schoolid`, `uname`, `password`, `autologin`, `savepwd` FROM `accounts` ORDER BY `lasttime` DESC;";
const char kLastUsedSql[] = "SELECT `uname` FROM `accounts` ORDER BY `lasttime` DESC LIMIT 1;";
const char kExistsSql[] = "SELECT COUNT(*) FROM `accounts` WHERE `uname`=?;";
// Parameters are numbered from 1 as they stand: uname is the 6th here but the 1st in kInsertSql,
// so SaveAccount binds the two in different orders.
const char kUpdateSql[] = "UPDATE `accounts` SET `password`=?, `autologin`=?, `lasttime`=?, `savepwd`=?, "
                          "`schoolid`=? WHERE `uname`=?;";
const char kInsertSql[] = "INSERT INTO `accounts` (`uname`, `password`, `autologin`, `lasttime`, `savepwd`, "
                          "`schoolid`) VALUES (?,?,?,?,?,?)";

} // namespace

const std::string g_strAccountsScript(kAccountsScript, sizeof(kAccountsScript) - 1);

CSyncMap<std::string, S_APP_ACCOUNT> g_accounts;

std::vector<std::string> LoadAccounts()
{
    // Emptied before connecting, so that a failed open leaves no accounts of an earlier load
    // behind.
    g_accounts.Clear();
    std::vector<std::string> names;
    sql_connection db;
    if (!db.connect())
        return names;

    sql_statement list(db, kListSql);
    platform::SecretOpener secrets;
    std::string company;
    try {
        while (list.next_row()) {
            const char* columns[5];
            bool hasNull = false;
            for (int i = 0; i < 5; ++i) {
                columns[i] = list.column_text(i);
                hasNull = hasNull || columns[i] == nullptr;
            }
            // Columns other than uname may hold NULL, which neither std::string nor atoi can take;
            // such a row stays out of both the list and the cache.
            if (hasNull)
                continue;
            S_APP_ACCOUNT account;
            account.schoolid = columns[0];
            account.uname = columns[1];
            account.password = secrets.Open(columns[2]);
            account.autologin = std::atoi(columns[3]);
            account.savepwd = std::atoi(columns[4]);
            // The first non-empty schoolid fixes the company: rows with 7, 9, 7, newest first,
            // list the first and third names, while g_accounts takes all three.
            if (company.empty())
                company = account.schoolid;
            if (account.schoolid == company)
                names.push_back(account.uname);
            g_accounts.Insert(account.uname, account);
        }
    } catch (const sqlite3pp::database_error&) {
        // A damaged file: keep what was read, the login window offers it.
    }
    return names;
}

std::string LastUsedAccountName()
{
    std::string name;
    sql_connection db;
    if (!FileExists(WideFromUtf8(g_strDbPath)) || !db.connect())
        return name;
    try {
        sql_statement last(db, kLastUsedSql);
        if (last.next_row() && last.column_text(0))
            name = last.column_text(0);
    } catch (const sqlite3pp::database_error&) {
        // A damaged file has no last account.
    }
    return name;
}

std::wstring SaveAccount(const std::string& schoolid, const std::string& uname, const std::string& password,
                         int savepwd, int autologin)
{
    sql_connection db;
    if (!db.connect())
        return L"打开数据库错误";

    int count;
    try {
        sql_statement exists(db, kExistsSql);
        exists.bind(1, uname);
        count = exists.first_int();
    } catch (const sqlite3pp::database_error&) {
        return L"读取数据库错误";
    }

    // Done before either statement is built: when protection fails nothing is written, and an
    // existing row keeps its old password.
    const std::string stored = platform::ProtectSecret(password);
    if (stored.empty())
        return L"密码加密失败";
    // Whole seconds, so two accounts saved within the same second have no defined order between
    // them.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int32_t autologinFlag = autologin;
    const int32_t savepwdFlag = savepwd;

    // uname is the primary key, so the count is 0 or 1 and the update touches a single row.
    if (count > 0) {
        sql_statement update(db, kUpdateSql);
        update.bind(1, stored);
        update.bind(2, autologinFlag);
        update.bind(3, now);
        update.bind(4, savepwdFlag);
        update.bind(5, schoolid);
        update.bind(6, uname);
        if (update.execute() != 0)
            return L"更新数据库错误";
    } else {
        sql_statement insert(db, kInsertSql);
        insert.bind(1, uname);
        insert.bind(2, stored);
        insert.bind(3, autologinFlag);
        insert.bind(4, now);
        insert.bind(5, savepwdFlag);
        insert.bind(6, schoolid);
        if (insert.execute() != 0)
            return L"插入数据库错误";
    }
    return std::wstring();
}
