#include "storage/sqlconnection.h"

#include "base/processstate.h"
#include "platform/filesystem.h"

#include <mutex>
#include <sqlite3.h>

namespace {

const int kBusyTimeoutMs = 900000;

// SQLite accepts its threading mode only before its first use, and sqlite3_config itself is not safe
// against other threads: set it once, before any connection of the process exists.
void ConfigureSqliteOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite3_initialize();
    });
}

} // namespace

sql_connection::~sql_connection()
{
    disconnect();
}

bool sql_connection::connect()
{
    ConfigureSqliteOnce();
    disconnect();
    m_strOpenError.clear();
    // SQLite would create the file 0644 (and its journals the same); an empty file of ours is an empty database.
    platform::CreatePrivateFileIfMissing(g_strDbPath);
    sqlite3* db = nullptr;
    if (sqlite3_open(g_strDbPath.c_str(), &db) != SQLITE_OK) {
        m_strOpenError = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    return true;
}

void sql_connection::disconnect()
{
    if (!m_db)
        return;
    // A statement still open keeps the connection alive until it is finalized, instead of leaking it.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

std::string sql_connection::error_message() const
{
    return m_db ? sqlite3_errmsg(m_db) : m_strOpenError;
}
