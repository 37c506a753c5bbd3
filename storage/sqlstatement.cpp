/*
 * Wraps one SQLite statement through its cycle of prepare, bind, step and finalize. Errors are not
 * stored here: after a failed prepare the handle is null, so the next step reports misuse, which
 * execute() returns and next_row() throws.
 */
#include "storage/sqlstatement.h"

#include <cstring>
#include <sqlite3.h>

sql_statement::sql_statement(sql_connection& connection) : m_connection(connection) {}

sql_statement::sql_statement(sql_connection& connection, const std::string& sql) : m_connection(connection)
{
    prepare(sql);
}

sql_statement::~sql_statement()
{
    finish();
}

int sql_statement::prepare(const std::string& sql)
{
    if (m_stmt) {
        // Finalizing repeats the error of the last failed step. The handle is cleared first, so a
        // second prepare() goes ahead.
        const int rc = sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        if (rc != SQLITE_OK)
            return rc;
    }
    m_tail = nullptr;
    return sqlite3_prepare_v2(m_connection.handle(), sql.c_str(), static_cast<int>(sql.size()), &m_stmt, &m_tail);
}

void sql_statement::finish()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    m_tail = nullptr;
}

int sql_statement::bind(int index, int32_t value)
{
    return sqlite3_bind_int(m_stmt, index, value);
}

int sql_statement::bind(int index, int64_t value)
{
    return sqlite3_bind_int64(m_stmt, index, value);
}

int sql_statement::bind(int index, const std::string& text)
{
    // Binds the full size, zero bytes included; the overload by name stops at the first zero, so
    // "ab\0cd" binds 5 bytes here and 2 there.
    return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

int sql_statement::bind(const std::string& name, const std::string& text)
{
    const int index = sqlite3_bind_parameter_index(m_stmt, name.c_str());
    return sqlite3_bind_text(m_stmt, index, text.c_str(), static_cast<int>(std::strlen(text.c_str())), SQLITE_STATIC);
}

int sql_statement::execute()
{
    const int rc = sqlite3_step(m_stmt);
    return rc == SQLITE_DONE ? 0 : rc;
}

bool sql_statement::next_row()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw sqlite3pp::database_error(m_connection.error_message());
}

int32_t sql_statement::column_int(int i) const
{
    return sqlite3_column_int(m_stmt, i);
}

const char* sql_statement::column_text(int i) const
{
    return reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
}

// Steps the statement, so a second call on a one-row result finds no row and gives 0.
int32_t sql_statement::first_int()
{
    return next_row() ? column_int(0) : 0;
}
