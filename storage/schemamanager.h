#pragma once

#include "base/result.h"

#include <string>

// Brings g_strDbPath up to the schema of a creation script: creates missing tables and indexes, adds columns
// that an older database lacks, runs every other statement in a transaction of its own. Never drops or
// changes a column, and shows nothing. Fails with the text the agent is to be shown when the file cannot be
// opened ("数据库打开失败！"), a column cannot be added or SQLite cannot read the file ("SQL执行失败！"), the
// cause being SQLite's own report; with no text when the script is empty.
CResult ApplySchema(const std::string& script);
