// The schema manager on any creation script, over a database that already holds the accounts table:
// no script ends the program or breaks memory.
// Input: the script.
#include "storage/accountstore.h"
#include "storage/schemamanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/sqlitefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzScratch scratch;
    scratch.Clear();
    UseFuzzDatabase(scratch.File("main.db"));
    Require(ApplySchema(g_strAccountsScript).Succeeded(), "the accounts schema applies to a new database");
    ApplySchema(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
