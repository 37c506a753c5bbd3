// A damaged main.db met at start-up: bringing it to the accounts schema, listing the accounts and saving
// one never ends the program or breaks memory, whatever the file holds.
// Input: the file's bytes.
#include "base/fileutil.h"
#include "storage/accountstore.h"
#include "storage/schemamanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/sqlitefuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzScratch scratch;
    static const bool keyHome = setenv("XDG_DATA_HOME", scratch.File("keys").c_str(), 1) == 0;
    Require(keyHome, "the password key lives in the scratch folder");
    scratch.Clear({"keys", "data"});
    const std::string db = scratch.File("data/main.db");
    Require(WriteWholeFile(db, std::string(reinterpret_cast<const char*>(data), size)), "the file can be written");
    UseFuzzDatabase(db);

    ApplySchema(g_strAccountsScript);
    LoadAccounts();
    SaveAccount("1001", "agent", "secret", 1, 0);
    LoadAccounts();
    return 0;
}
