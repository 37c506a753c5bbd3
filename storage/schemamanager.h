#pragma once

#include <string>

// Brings g_strDbPath up to the schema of a creation script: creates missing tables and indexes, adds columns
// that an older database lacks, runs every other statement in a transaction of its own. Never drops or
// changes a column. False when the script is empty, the file cannot be opened ("数据库打开失败！") or a
// column cannot be added ("SQL执行失败！"). A damaged file makes the count queries raise
// sqlite3pp::database_error, which is left to the caller.
bool ApplySchema(const std::string& script);

// ApplySchema for start-up, which must go on whatever happens: a database_error is shown as "SQL执行失败！"
// and gives false.
bool ApplySchemaAtStartup(const std::string& script);
