// Zip entries of an upgrade package: whatever the archive holds, nothing is written outside the
// destination folder, no link is made and no set-id bit is given.
// Input: the archive.
#include "base/fileutil.h"
#include "base/textconv.h"
#include "tests/fuzz/fuzzsupport.h"
#include "upgrade/zipextract.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzScratch scratch;
    scratch.Clear({"around/destination"});
    const std::string archive = scratch.File("package.zip");
    Require(WriteWholeFile(archive, std::string(reinterpret_cast<const char*>(data), size)),
            "the archive can be written");

    ZWZipExtract(WideFromUtf8(archive), WideFromUtf8(scratch.File("around/destination")));

    const std::vector<std::string> around = TreeListing(scratch.File("around"), false);
    for (const std::string& path : around) {
        Require(path.rfind("destination/", 0) == 0 || path == "destination/",
                "nothing is written outside the destination");
        Require(path.back() != '@', "no link is made");
        if (path.back() != '/') {
            const fs::perms perms = fs::status(scratch.File("around/" + path)).permissions();
            Require((perms & (fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit)) == fs::perms::none,
                    "no set-id bit is given");
        }
    }
    return 0;
}
