#pragma once

#include <string>

struct sqlite3;

// One connection to the process's database file g_strDbPath. A connection and its statements belong to the
// thread that uses them; other threads open connections of their own.
class sql_connection
{
public:
    sql_connection() = default;
    ~sql_connection();
    sql_connection(const sql_connection&) = delete;
    sql_connection& operator=(const sql_connection&) = delete;

    // Opens g_strDbPath (created when missing) with a busy time-out of 900,000 ms, so that a file locked by
    // another connection is waited for instead of failing at once.
    bool connect();
    void disconnect();
    // The connection's last error text (UTF-8); after a failed connect, the reason it failed.
    std::string error_message() const;

    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    std::string m_strOpenError;
};
