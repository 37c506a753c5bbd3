#pragma once

#include <cstdint>
#include <string>

#include "storage/databaseerror.h"
#include "storage/sqlconnection.h"

struct sqlite3_stmt;

// One prepared statement on a connection it does not own. Commands report SQLite result codes; walking rows
// raises sqlite3pp::database_error. Bound texts are not copied: a bound string must stay alive and unchanged
// until the statement has been stepped for the last time or finished (temporaries are refused at compile time).
class sql_statement
{
public:
    explicit sql_statement(sql_connection& connection);
    // Prepares sql at once; its result can be seen from execute() or next_row().
    sql_statement(sql_connection& connection, const std::string& sql);
    ~sql_statement();
    sql_statement(const sql_statement&) = delete;
    sql_statement& operator=(const sql_statement&) = delete;

    // Finalizes the previous statement first; when that reports a failure code, it is returned and sql is not
    // prepared.
    int prepare(const std::string& sql);
    void finish();

    // Parameters are numbered from 1.
    int bind(int index, int32_t value);
    int bind(int index, int64_t value);
    int bind(int index, const std::string& text);
    int bind(int index, std::string&& text) = delete;
    // A name that the statement does not hold binds nothing and returns SQLite's range error.
    int bind(const std::string& name, const std::string& text);
    int bind(const std::string& name, std::string&& text) = delete;

    // One step: 0 when the statement is done, otherwise the step's code (a row gives SQLITE_ROW, not 0).
    int execute();
    // True when a row is available, false when done; any other outcome raises database_error.
    bool next_row();
    // Columns of the current row, from 0; a text stays valid until the next step and is null for NULL.
    int32_t column_int(int i) const;
    const char* column_text(int i) const;
    // Column 0 of the first row as an integer (0 when there is no row): made for SELECT COUNT(*) queries.
    int32_t first_int();

private:
    sql_connection& m_connection;
    sqlite3_stmt* m_stmt = nullptr;
    const char* m_tail = nullptr; // the SQL after the first statement; kept, not used
};
