// The per-user file names of a login name: always one file directly in the data folder, never one of the
// program's own files there, and two different names never share a file.
// Input: login name 0x1E another login name (UTF-8).
#include "base/processstate.h"
#include "base/textconv.h"
#include "storage/appconfig.h"
#include "tests/fuzz/fuzzsupport.h"

#include <set>
#include <string>

namespace {

const std::wstring kDataDir = L"/nonexistent/Documents/vlBrowser/";

// What the program itself keeps in the data folder.
const std::set<std::wstring> kOwnFiles = {L"app.ini",  L"main.db", L"main.db-journal", L"temp_cookie_ff.cookie",
                                          L"download", L"temp"};

void CheckFile(const std::wstring& path)
{
    Require(path.compare(0, kDataDir.size(), kDataDir) == 0, "a per-user file is in the data folder");
    const std::wstring name = path.substr(kDataDir.size());
    Require(name.find(L'/') == std::wstring::npos, "a per-user file is directly in the data folder");
    Require(!name.empty() && name.front() != L'.', "a per-user file is neither hidden nor a folder link");
    Require(kOwnFiles.count(name) == 0, "a per-user file is never one of the program's own files");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    g_strDataDir = kDataDir;
    const std::vector<std::string> input = SplitInput(data, size, 2);
    const std::wstring first = WideFromUtf8(input[0]);
    const std::wstring second = WideFromUtf8(input[1]);
    // The login window never signs in with an empty name.
    for (const std::wstring& name : {first, second}) {
        if (name.empty())
            continue;
        CheckFile(UserIniPath(name));
        CheckFile(UserFilePath(name, L".cookie"));
    }
    if (!first.empty() && !second.empty() && first != second) {
        Require(UserIniPath(first) != UserIniPath(second), "different login names have different settings files");
        Require(UserFilePath(first, L".cookie") != UserFilePath(second, L".cookie"),
                "different login names have different cookie files");
    }
    return 0;
}
