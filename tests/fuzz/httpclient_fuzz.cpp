// The HTTP client's reading of an answer and its cookie capture, with real libcurl against a canned
// server on 127.0.0.1: the answer held in memory stays within its bound, the header block handed back is the
// final answer's with its status line whole, and the captured cookie text reaches the callback and the cookie
// file alike.
// Input: cookie-file lines loaded into the request 0x1E the server's whole answer.
#include "base/fileutil.h"
#include "net/networkclient.h"
#include "tests/fuzz/cannedhttpserver.h"
#include "tests/fuzz/fuzzsupport.h"

#include <curl/curl.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

struct SHttpBench
{
    SHttpBench()
    {
        server.ProxyEverything();
        Require(curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK, "libcurl starts");
    }
    FuzzScratch scratch;
    CCannedHttpServer server;
};

// Every line of the text, without its line end.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SHttpBench bench;
    const std::vector<std::string> input = SplitInput(data, size, 2);
    bench.server.SetAnswer(input[1]);
    const std::string cookieFile = bench.scratch.File("cookies");
    std::error_code error;
    std::filesystem::remove(cookieFile, error);

    NetworkClient client;
    client.SetUrl("http://backoffice.fuzz.invalid/admin/login/checklogin");
    client.SetCookieFile(cookieFile);
    client.SetCookieLines(input[0]);
    std::string captured;
    bool called = false;
    client.SetCookieCallback([&](std::string cookies) {
        captured = cookies;
        called = true;
    });
    std::string body, header;
    if (client.Perform(body, header) != 0)
        return 0;

    Require(body.size() <= kMaxAnswerBytes && header.size() <= kMaxAnswerBytes,
            "an answer held in memory stays within its bound, however it was compressed");
    Require(header.find("\r\n\r\n") == std::string::npos, "the header is one block without its blank line");
    // The first line without its line end (the block's last line comes without one).
    const std::size_t lineEnd = header.find('\n');
    std::string statusLine = header.substr(0, lineEnd);
    if (lineEnd != std::string::npos && !statusLine.empty() && statusLine.back() == '\r')
        statusLine.pop_back();
    bool sent = false;
    for (const std::string& line : Lines(input[1]))
        sent = sent || line == statusLine;
    Require(sent, "the header block starts with a whole status line of the answer");
    if (called) {
        std::string stored;
        Require(ReadWholeFile(cookieFile, stored) && stored == captured,
                "the captured cookies reach the callback and the cookie file alike");
    }
    return 0;
}
