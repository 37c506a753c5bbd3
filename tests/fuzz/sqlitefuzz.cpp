#include "tests/fuzz/sqlitefuzz.h"

#include "base/processstate.h"

#include <sqlite3.h>

namespace {

int LimitConnection(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    // ATTACH and VACUUM INTO both need a free slot beside main and temp.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    return SQLITE_OK;
}

} // namespace

void UseFuzzDatabase(const std::string& path)
{
    static const bool registered = [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(LimitConnection));
        return true;
    }();
    (void)registered;
    g_strDbPath = path;
}
