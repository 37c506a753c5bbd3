// The update service's answer and the package file name taken from it: no answer ends the program, an
// upgrade is only ever decided on a successful answer naming an https package, and the package file
// always lands inside the download folder.
// Input: the answer's header block, a blank line ("\r\n\r\n"), the body.
#include "base/processstate.h"
#include "net/networkclient.h"
#include "net/updatedownload.h"
#include "net/versioncheck.h"
#include "tests/fuzz/fuzzsupport.h"

#include <string>

namespace {

const std::wstring kDownloadDir = L"/nonexistent/vlBrowser/download/";

// The status code of the header block's first line ("HTTP/1.1 200 OK" gives "200").
std::string StatusCode(const std::string& header)
{
    const std::string line = header.substr(0, header.find_first_of("\r\n"));
    const std::size_t code = line.find_first_not_of(' ', line.find(' '));
    return line.rfind("HTTP/", 0) != 0 || code == std::string::npos ? std::string() : line.substr(code, 3);
}

void CheckPackagePath(const std::string& url)
{
    const std::wstring path = PackagePathForUrl(url);
    if (path.empty())
        return;
    Require(path.compare(0, kDownloadDir.size(), kDownloadDir) == 0, "the package file is in the download folder");
    const std::wstring name = path.substr(kDownloadDir.size());
    Require(!name.empty() && name != L"." && name != L"..", "the package file has a name of its own");
    Require(name.find(L'/') == std::wstring::npos && name.find(L'\0') == std::wstring::npos,
            "the package file name names no other folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    g_strDownloadDir = kDownloadDir;
    g_bOnline = true;
    g_strUpdateUrl.clear();
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const std::size_t blank = answer.find("\r\n\r\n");
    const std::string header = answer.substr(0, blank);
    const std::string body = blank == std::string::npos ? std::string() : answer.substr(blank + 4);

    const int decision = DecideVersionCheck(0, header, body);
    Require(decision == VERSION_CHECK_FAILED || decision == VERSION_TOO_LOW || decision == VERSION_UPGRADE ||
                decision == VERSION_OK,
            "the decision is one of the four results");
    if (decision == VERSION_UPGRADE) {
        Require(StatusCode(header) == "200", "an upgrade is decided only on an answer with status 200");
        Require(IsHttpsUrl(g_strUpdateUrl), "an upgrade package comes over https");
        CheckPackagePath(g_strUpdateUrl);
    }
    CheckPackagePath(body);
    return 0;
}
