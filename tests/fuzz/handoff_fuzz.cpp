// The updater's installation from the hand-off file and the package it names, into a program folder
// with files and folders of its own: a refused package leaves the program folder exactly as it was, and
// an installation that reports success has put every file of the package in place and left nothing moved
// aside behind.
// Input: the hand-off file's name part (after the download folder) 0x1E the package.
#include "base/fileutil.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "tests/fuzz/fuzzsupport.h"
#include "upgrade/packageinstaller.h"
#include "upgrade/zipextract.h"

#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The installed program the package meets: files at the top and in folders, a folder inside a folder.
const char* const kInstalledFiles[] = {"libcef.so", "skin/skin.zip", "skin/img/logo.png", "locales/zh-CN.pak"};

void LayOutProgramFolder(const FuzzScratch& scratch)
{
    for (const char* file : kInstalledFiles)
        Require(WriteWholeFile(scratch.File("program/") + file, std::string("installed ") + file),
                "the installed files can be written");
}

// A package that would bring its own browser is not installed here: the installer starts it.
bool BringsBrowser(const std::string& package)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source)
            zip_source_free(source);
        return false;
    }
    bool brings = false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && !brings; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        brings = !name || std::string(name).find(Utf8FromWide(g_strBrowserExe)) != std::string::npos;
    }
    zip_discard(archive);
    return brings;
}

// Every file of the unpacked package (databases aside, which are never installed) is in the program folder.
bool HoldsPackage(const std::vector<std::string>& program, const std::vector<std::string>& package)
{
    for (const std::string& file : package) {
        const std::string path = file.substr(0, file.find('='));
        const bool database = path.size() >= 3 && path.compare(path.size() - 3, 3, ".db") == 0;
        if (path.back() == '/' || database)
            continue;
        if (std::find(program.begin(), program.end(), file) == program.end())
            return false;
    }
    return true;
}

bool HoldsAsideFile(const std::vector<std::string>& listing)
{
    for (const std::string& path : listing)
        if (path.find("[tmpfile]") != std::string::npos)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzScratch scratch;
    const std::vector<std::string> input = SplitInput(data, size, 2);
    const std::string& name = input[0];
    // The hand-off text stays inside the scratch folder: the installer deletes the file it names.
    if (name.find('/') != std::string::npos || BringsBrowser(input[1]))
        return -1;

    scratch.Clear({"program/skin/img", "program/locales", "data/download", "reference"});
    LayOutProgramFolder(scratch);
    const std::string download = scratch.File("data/download/");
    // A name that cannot be a file name here (not UTF-8, a zero byte, too long) stays in the hand-off text only.
    const bool usableName =
        !name.empty() && name.size() <= 255 && name != "." && name != ".." && AnsiFromUtf8(name) == name;
    const std::string package = download + (usableName ? name : "package.zip");
    Require(WriteWholeFile(package, input[1]), "the package can be written");
    Require(WriteWholeFile(download + Utf8FromWide(g_strUpdateFile), download + name), "the hand-off is written");
    const std::vector<std::string> before = TreeListing(scratch.File("program"), true);
    const bool unpacks = ZWZipExtract(WideFromUtf8(package), WideFromUtf8(scratch.File("reference"))) != 0;

    std::wstring message;
    const bool installed =
        InstallPackage(WideFromUtf8(scratch.File("program/")), WideFromUtf8(scratch.File("data/")), message);
    const std::vector<std::string> after = TreeListing(scratch.File("program"), true);
    if (installed) {
        Require(!HoldsAsideFile(after), "an installation that succeeded leaves nothing moved aside");
        Require(unpacks && HoldsPackage(after, TreeListing(scratch.File("reference"), true)),
                "an installation that succeeded has put every file of the package in place");
    } else {
        Require(!message.empty(), "a refused installation says why");
        Require(after == before, "a refused installation leaves the program folder as it was");
    }
    return 0;
}
