/*
 * Drives NetworkClient and FileDownloader against scripted peers on the loopback address and
 * checks result codes, headers, bodies, cookies, TLS verification, connection reuse and files on
 * disk. The usual path is to start or share a peer, build its address with Url, run the transfer,
 * then compare the output with what the peer sent, echoed or reported. NetworkClientTest shares
 * one peer across its suite, while FileDownloaderTest starts one per route and collects progress
 * in m_reports. Open connections and TLS sessions outlive a single NetworkClient, which the
 * connection tests rely on.
 */
#include "base/textconv.h"
#include "base/timing.h"
#include "net/httpstatus.h"
#include "net/networkclient.h"
#include "tests/net/nettest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

std::string Url(const PeerProcess& peer, const std::string& path)
{
    // A peer that announces no scheme is taken as plain http, so the same helper serves both kinds
    // of peer.
    const std::string scheme = peer.Text("scheme").empty() ? "http" : peer.Text("scheme");
    return scheme + "://127.0.0.1:" + std::to_string(peer.Number()) + path;
}

// The number of the connection the peer's echo came on (1 for its first); 0 when the echo has none.
int ConnectionOf(const std::string& echo)
{
    // The key includes the blank after the colon, so it depends on how the peer spaces its JSON.
    // atoi stops at the first character after the digits.
    const std::string key = "\"connection\": ";
    const size_t at = echo.find(key);
    return at == std::string::npos ? 0 : std::atoi(echo.c_str() + at + key.size());
}

class NetworkClientTest : public testing::Test
{
protected:
    // The suite owns this peer through a raw static pointer, released here and deleted in
    // TearDownTestSuite. Its connections and its unread reports therefore carry over from one test
    // to the next.
    static void SetUpTestSuite() { s_peer = StartPeer("http_behaviour_peer.py").release(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    // The request the peer saw last; earlier reports are skipped.
    PeerRequest LastRequest(const std::string& path)
    {
        PeerRequest request;
        // Takes reports off the peer's output up to the first one with this path. Two requests to
        // the same path therefore need two calls, in the order of the requests; leaving one out
        // makes the next call return the older request.
        while (ReadRequest(*s_peer, request, 10)) {
            if (request.path == path)
                return request;
        }
        ADD_FAILURE() << "no request for " << path;
        return request;
    }

    static PeerProcess* s_peer;
    TempDir m_dir;
};
PeerProcess* NetworkClientTest::s_peer = nullptr;

TEST_F(NetworkClientTest, EmptyUrlIsRefusedAndEmptiesTheTexts)
{
    NetworkClient client;
    // The old texts show that a refused call still clears both outputs, so a caller cannot mistake
    // an earlier answer for a new one.
    std::string body = "old body", header = "old header";
    EXPECT_EQ(-1, client.Perform(body, header));
    EXPECT_EQ("", body);
    EXPECT_EQ("", header);
    EXPECT_EQ(-1, client.StatusCode());
}

TEST_F(NetworkClientTest, SendsTheFixedHeaderLinesAndAPostOnlyWithABody)
{
    NetworkClient client;
    client.SetUrl(Url(*s_peer, "/echo"));
    std::string body, header;
    ASSERT_EQ(0, client.Perform(body, header));
    PeerRequest get = LastRequest("/echo");
    EXPECT_EQ("GET", get.method);
    EXPECT_EQ("Mozilla/5.0 (Windows NT 6.1; WOW64; rv:43.0) Gecko/20100101 Firefox/43.0", get.Header("User-Agent"));
    EXPECT_EQ("*/*", get.Header("Accept"));
    EXPECT_EQ("zh-CN", get.Header("Accept-Language"));
    EXPECT_EQ("Keep-Alive", get.Header("Connection"));
    EXPECT_EQ("1", get.Header("DNT"));
    EXPECT_EQ("gzip, deflate", get.Header("Accept-Encoding"));
    EXPECT_EQ("", get.Header("Cookie"));

    // The blank and the & must arrive as written: the client sends the fields without encoding
    // them, so any escaping is up to the caller.
    client.SetPostFields("data=companyid=1,loginname=a b,password=x&y");
    ASSERT_EQ(0, client.Perform(body, header));
    PeerRequest post = LastRequest("/echo");
    EXPECT_EQ("POST", post.method);
    EXPECT_EQ("data=companyid=1,loginname=a b,password=x&y", post.body);
    // libcurl can announce a POST body with Expect: 100-continue and hold it back for an interim
    // answer; this client must not send that header.
    EXPECT_EQ("", post.Header("Expect"));

    // The same object repeats the same request.
    ASSERT_EQ(0, client.Perform(body, header));
    EXPECT_EQ(post.body, LastRequest("/echo").body);
}

TEST_F(NetworkClientTest, AnswersOfEveryShapeArriveWhole)
{
    struct Row
    {
        const char* name;
        const char* path;
        std::string body;
        const char* statusLine;
    };
    // An error status is still a completed transfer, so Perform returns 0 and the caller has to
    // look at StatusCode. The body with zero bytes is given its length, 5, because the literal
    // alone would end at the first zero.
    const Row rows[] = {
        {"gzip decoded", "/gzip", "compressed body text", "HTTP/1.1 200 OK"},
        {"no Content-Length", "/no-length", "body without length", "HTTP/1.1 200 OK"},
        {"zero bytes kept", "/zero-bytes", std::string("a\0b\0c", 5), "HTTP/1.1 200 OK"},
        {"empty body", "/empty", "", "HTTP/1.1 200 OK"},
        {"404 is a transfer", "/status/404", "not here", "HTTP/1.1 404 Not Found"},
        {"500 is a transfer", "/status/500", "{\"code\": \"200\", \"status\": \"0\"}",
         "HTTP/1.1 500 Internal Server Error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NetworkClient client;
        client.SetUrl(Url(*s_peer, row.path));
        std::string body, header;
        ASSERT_EQ(0, client.Perform(body, header));
        EXPECT_EQ(row.body, body);
        // rfind with position 0 can match at the very start only, which makes this a prefix test.
        EXPECT_EQ(0u, header.rfind(row.statusLine, 0)) << header;
        EXPECT_EQ(std::string::npos, header.find("\r\n\r\n"));
        // Skipping 9 characters passes "HTTP/1.1 ", so atoi reads 404 from "404 Not Found".
        EXPECT_EQ(std::atoi(row.statusLine + 9), client.StatusCode());
    }

    NetworkClient client;
    client.SetUrl(Url(*s_peer, "/big"));
    std::string body, header;
    ASSERT_EQ(0, client.Perform(body, header));
    // The size is asserted, not just expected, because the next check indexes into the body.
    ASSERT_EQ(5u * 1024 * 1024, body.size());
    EXPECT_EQ('\xff', body[255]);
}

TEST_F(NetworkClientTest, FailedTransfersReturnTheLibraryCodeAndKeepTheStatus)
{
    struct Row
    {
        const char* name;
        std::string url;
        int code;
    };
    // Each row ends in a different libcurl code, which Perform hands back unchanged. The first one
    // has to wait out the client's own limit.
    const Row rows[] = {
        {"stall past the 5 s limit", Url(*s_peer, "/stall"), CURLE_OPERATION_TIMEDOUT},
        {"truncated body", Url(*s_peer, "/truncated"), CURLE_PARTIAL_FILE},
        {"endless redirects", Url(*s_peer, "/redirect-loop"), CURLE_TOO_MANY_REDIRECTS},
        {"nobody listening", "http://127.0.0.1:1/", CURLE_COULDNT_CONNECT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NetworkClient client;
        client.SetUrl(row.url);
        std::string body, header;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(row.code, client.Perform(body, header));
        // A loose bound: it catches a transfer that has no time limit, yet leaves a slow machine
        // plenty of room beyond the 5 s stall.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        // The truncated answer did deliver a status line, but a failed transfer does not set the
        // code, so a new client stays at -1.
        EXPECT_EQ(-1, client.StatusCode());
        // What arrived before the break is left in body, so body may be used only after the result
        // was checked. Answers past the memory bound differ: they leave it empty.
        if (row.code == CURLE_PARTIAL_FILE) {
            EXPECT_EQ("xxxxxxxxxx", body);
        }
    }
}

TEST_F(NetworkClientTest, AnswersPastTheMemoryBoundAreFailedTransfers)
{
    struct Row
    {
        const char* name;
        std::string answer;
        int code;
    };
    // The bound counts decoded bytes: a gzip answer that is small on the wire fails as soon as its
    // content is too large. The bound itself is still allowed, one byte more is not. The third row
    // needs kMaxAnswerBytes to stay below 67108864.
    const Row rows[] = {
        {"exactly the bound", "{\"size\": " + std::to_string(kMaxAnswerBytes) + "}", CURLE_OK},
        {"one byte past the bound", "{\"size\": " + std::to_string(kMaxAnswerBytes + 1) + "}", CURLE_FILESIZE_EXCEEDED},
        {"small on the wire, 64 MiB decoded", "{\"gzip_zeros\": 67108864}", CURLE_FILESIZE_EXCEEDED},
        {"bound reached by decoding", "{\"gzip_zeros\": " + std::to_string(kMaxAnswerBytes + 1) + "}",
         CURLE_FILESIZE_EXCEEDED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto peer = StartPeer("http_behaviour_peer.py", {"--route", "/answer=" + row.answer});
        NetworkClient client;
        client.SetUrl(Url(*peer, "/answer"));
        std::string body, header;
        EXPECT_EQ(row.code, client.Perform(body, header));
        if (row.code == CURLE_OK) {
            EXPECT_EQ(kMaxAnswerBytes, body.size());
            EXPECT_EQ(200, client.StatusCode());
        } else {
            EXPECT_EQ("", body);
            EXPECT_EQ("", header);
        }
    }
}

TEST(StatusLine, TheCodeComesFromTheStatusLineOnly)
{
    struct Row
    {
        const char* name;
        std::string header;
        int code;
    };
    // The code must be exactly three digits in the first line: "HTTP/1.1 2000 OK" gives -1, not
    // 200, and a status line that comes second is not searched for.
    const Row rows[] = {
        {"200 OK", "HTTP/1.1 200 OK\r\nContent-Length: 2", 200},
        {"another reason phrase", "HTTP/1.1 200 Fine", 200},
        {"no reason phrase", "HTTP/1.1 200", 200},
        {"HTTP/2 form", "HTTP/2 200", 200},
        {"error with a 200 OK header", "HTTP/1.1 500 Internal Server Error\r\nX-Note: 200 OK", 500},
        {"not found", "HTTP/1.0 404 Not Found", 404},
        {"header line first", "X-Note: 200 OK\r\nHTTP/1.1 200 OK", -1},
        {"four digits", "HTTP/1.1 2000 OK", -1},
        {"two digits", "HTTP/1.1 20 OK", -1},
        {"no code", "HTTP/1.1 OK", -1},
        {"empty", "", -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.code, StatusLineCode(row.header)) << row.name;
        // Both functions have to agree on every row, so a change to one that the other does not
        // follow shows up here.
        EXPECT_EQ(row.code == 200, IsOkAnswer(row.header)) << row.name;
    }
}

TEST_F(NetworkClientTest, ErrorAnswerCarryingA200OkHeaderIsNoSuccess)
{
    // The extra header puts the text "200 OK" into a 500 answer. A check that searches the whole
    // header block for that text would take this answer for a success.
    auto peer =
        StartPeer("http_behaviour_peer.py",
                  {"--route", R"(/noted={"status": 500, "headers": [["X-Note", "200 OK"]], "body": "server error"})"});
    NetworkClient client;
    client.SetUrl(Url(*peer, "/noted"));
    std::string body, header;
    ASSERT_EQ(0, client.Perform(body, header));
    EXPECT_NE(std::string::npos, header.find("X-Note: 200 OK")) << header;
    EXPECT_EQ(500, StatusLineCode(header));
    EXPECT_FALSE(IsOkAnswer(header));
}

TEST_F(NetworkClientTest, RedirectKeepsOnlyTheFinalHeaderBlockAndStillCapturesItsCookies)
{
    const std::string cookieFile = m_dir.File("work.cookie");
    NetworkClient client;
    client.SetUrl(Url(*s_peer, "/redirect-cookie"));
    client.SetCookieFile(cookieFile);
    std::string body, header;
    // The cookie is set by the redirect answer, whose header block is thrown away. It has to be
    // captured while that block passes, since the header handed back no longer holds it.
    ASSERT_EQ(0, client.Perform(body, header));
    EXPECT_EQ("final", body);
    EXPECT_EQ(0u, header.rfind("HTTP/1.1 200 OK\r\n", 0)) << header;
    EXPECT_EQ(std::string::npos, header.find("302"));
    EXPECT_EQ(std::string::npos, header.find("Set-Cookie"));
    // One cookie per line in tab-separated fields, with name and value last; the 0 before them is
    // the expiry time of a session cookie.
    EXPECT_EQ("127.0.0.1\tFALSE\t/\tFALSE\t0\tearly\tfirst\n", ReadFileText(cookieFile));
}

TEST_F(NetworkClientTest, CookieLinesAreLoadedAndCapturedCookiesCleaned)
{
    const std::string cookieFile = m_dir.File("work.cookie");
    NetworkClient client;
    client.SetUrl(Url(*s_peer, "/cookies"));
    client.SetCookieFile(cookieFile);
    // The lines come with an empty line between two cookies and no line end after the last, and
    // both must be accepted. The cookie of null.example is loaded as well, but the text "null"
    // must not appear in what is saved.
    client.SetCookieLines("127.0.0.1\tFALSE\t/\tFALSE\t0\tloaded\tone\n\n"
                          "127.0.0.1\tFALSE\t/\tFALSE\t0\tsecond\ttwo\n"
                          "null.example\tFALSE\t/\tFALSE\t0\tfar\taway");
    std::string captured;
    int calls = 0;
    client.SetCookieCallback([&](std::string text) {
        captured = text;
        ++calls;
    });
    std::string body, header;
    ASSERT_EQ(0, client.Perform(body, header));
    // The callback runs once per transfer with the complete text, not once per cookie, and that
    // text is the same as the file's.
    EXPECT_EQ(1, calls);
    const std::string text = ReadFileText(cookieFile);
    EXPECT_EQ(captured, text);
    for (const char* kept : {"\tloaded\tone\n", "\tsecond\ttwo\n", "\tkept\tvalue1\n", "\tsecret\tvalue2\n"})
        EXPECT_NE(std::string::npos, text.find(kept)) << kept << " missing from\n" << text;
    // libcurl writes #HttpOnly_ in front of the domain of such cookies. The marker has to be
    // removed while the cookie itself stays.
    for (const char* dropped : {"deleted", "null", "quoted", "#HttpOnly_"})
        EXPECT_EQ(std::string::npos, text.find(dropped)) << dropped << " in\n" << text;
    EXPECT_EQ(0u, text.find("127.0.0.1\t")) << "HttpOnly marker must go, lines start with the domain";
    EXPECT_EQ('\n', text.back());
}

TEST_F(NetworkClientTest, LoadedCookiesAreSentAndTheFileIsLeftAloneWithoutSetCookie)
{
    const std::string cookieFile = m_dir.File("work.cookie");
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the transfer starts.
        std::ofstream(cookieFile) << "untouched";
    }
    NetworkClient client;
    client.SetUrl(Url(*s_peer, "/echo"));
    client.SetCookieFile(cookieFile);
    client.SetCookieLines("127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1\n\n127.0.0.1\tFALSE\t/\tFALSE\t0\tb\t2\n");
    std::string body, header;
    ASSERT_EQ(0, client.Perform(body, header));
    const std::string cookies = LastRequest("/echo").Header("Cookie");
    EXPECT_NE(std::string::npos, cookies.find("a=1")) << cookies;
    EXPECT_NE(std::string::npos, cookies.find("b=2")) << cookies;
    // Cookies were loaded and sent, but the answer set none. That alone must not rewrite the file,
    // or its content would be lost.
    EXPECT_EQ("untouched", ReadFileText(cookieFile));
}

TEST(NetworkClientTls, VerifiesTheChainAndTheHostName)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> args;
        int code;
    };
    // The third certificate comes from the trusted CA and fails by its name alone, so the row
    // breaks if only the chain is checked. Both refusals give the same libcurl code.
    const Row rows[] = {
        {"certificate from the ca_file CA", {"--tls"}, CURLE_OK},
        {"certificate from an unknown CA", {"--tls", "--untrusted-ca"}, CURLE_PEER_FAILED_VERIFICATION},
        {"certificate for another host", {"--tls", "--cert-name", "wrong.invalid"}, CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto peer = StartPeer("http_behaviour_peer.py", row.args);
        NetworkClient client;
        client.SetUrl(Url(*peer, "/final"));
        std::string body, header;
        EXPECT_EQ(row.code, client.Perform(body, header));
        if (row.code == CURLE_OK) {
            EXPECT_EQ("final", body);
            EXPECT_NE(std::string::npos, header.find("200 OK"));
        }
    }
}

// A reused connection and a resumed session show no certificate: libcurl may only keep connections and
// sessions of handshakes that passed verification, and a server that cannot take either over (it is
// another one) must be verified afresh, although the host had an open connection and a session.
TEST(NetworkClientTls, ReusesTheConnectionYetRefusesAWrongCertificateOnTheReusedHost)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"the host now shows a certificate from an unknown CA", {"--untrusted-ca"}},
        {"the host now shows a certificate for another host", {"--cert-name", "wrong.invalid"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto trusted = StartPeer("http_behaviour_peer.py", {"--tls", "--quiet"});
        const std::string port = std::to_string(trusted->Number());
        const std::string url = Url(*trusted, "/echo");
        std::string body, header;
        // Two client objects in turn both arrive on connection 1, which proves that the host has
        // an open connection to reuse before the server is exchanged.
        for (int request = 0; request < 2; ++request) {
            NetworkClient client;
            client.SetUrl(url);
            ASSERT_EQ(CURLE_OK, client.Perform(body, header));
            EXPECT_EQ(1, ConnectionOf(body)) << body;
        }
        // The first server has to be gone before the second can listen on the same port.
        trusted->Stop();

        std::vector<std::string> args = {"--tls", "--quiet", "--port", port};
        args.insert(args.end(), row.args.begin(), row.args.end());
        auto impostor = StartPeer("http_behaviour_peer.py", args);
        // With another port libcurl would treat it as a different host, and nothing kept from the
        // first server would be put to the test.
        ASSERT_EQ(std::to_string(impostor->Number()), port);
        NetworkClient client;
        client.SetUrl(url);
        EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, client.Perform(body, header));
        // body still held the echo of the last good request, so an empty text shows that the
        // refused transfer cleared it.
        EXPECT_TRUE(body.empty()) << body;
    }
}

// A later request to a host goes out on the connection that an earlier one left open, whichever client
// object makes it; once the server has closed it, the next request connects anew and (over TLS) resumes
// the session of the first handshake.
TEST(NetworkClientConnections, LaterRequestsToAHostReuseItsOpenConnection)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"http", {}},
        {"https", {"--tls"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"--quiet", "--route", R"(/close={"body": "closed", "close": true})"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        auto peer = StartPeer("http_behaviour_peer.py", args);
        std::string body, header;
        // Each call builds a new client, so any reuse seen below comes from state shared between
        // objects. Empty post fields make the request a GET.
        const auto request = [&](const std::string& path, const std::string& postFields = std::string()) {
            NetworkClient client;
            client.SetUrl(Url(*peer, path));
            client.SetPostFields(postFields);
            EXPECT_EQ(CURLE_OK, client.Perform(body, header));
            EXPECT_NE(std::string::npos, header.find("200 OK")) << header;
        };
        request("/echo");
        EXPECT_EQ(1, ConnectionOf(body)) << body;
        request("/echo", "a=1");
        EXPECT_EQ(1, ConnectionOf(body)) << body;
        EXPECT_NE(std::string::npos, body.find("\"body\": \"a=1\"")) << body;
        // This answer makes the server close connection 1, so the next echo must report connection
        // 2.
        request("/close");
        EXPECT_EQ("closed", body);
        request("/echo");
        EXPECT_EQ(2, ConnectionOf(body)) << body;
        // Only the https row has arguments of its own, so this picks out the case where a TLS
        // session can be resumed.
        if (!row.args.empty()) {
            EXPECT_NE(std::string::npos, body.find("\"tls_resumed\": true")) << body;
        }
    }
}

// Transfers on several threads at once share what they may: each gets its whole answer, and the open
// connections are never handed to two of them.
TEST(NetworkClientConnections, TransfersOnSeveralThreadsAtOnceEachGetTheirAnswer)
{
    auto peer = StartPeer("http_behaviour_peer.py", {"--tls", "--quiet"});
    const std::string url = Url(*peer, "/final");
    // The threads just count, and the check follows after the joins: 4 threads with 25 transfers
    // each must give 100, so one lost or mixed-up answer is enough to fail.
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                NetworkClient client;
                client.SetUrl(url);
                std::string body, header;
                if (client.Perform(body, header) == CURLE_OK && body == "final")
                    ++answered;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(100, answered.load());
}

// Downloads -------------------------------------------------------------------------------------------

struct Report
{
    std::string tag;
    std::int64_t context;
    std::int32_t percent;
};

class FileDownloaderTest : public testing::Test
{
protected:
    std::unique_ptr<PeerProcess> Peer(const std::string& route)
    {
        return StartPeer("http_behaviour_peer.py", {"--route", route});
    }
    ProgressCallback Recorder()
    {
        // The callback holds the fixture's this pointer and adds to m_reports without a lock; the
        // tests read the reports after Download has returned.
        return [this](std::string tag, std::int64_t context, std::int32_t percent) {
            m_reports.push_back({tag, context, percent});
        };
    }
    // The file name is the same for all downloads of a test, so a later one meets the file an
    // earlier one left.
    std::wstring Target() const { return WideFromUtf8(m_dir.File("package.zip")); }
    size_t TargetSize() const { return ReadFileText(m_dir.File("package.zip")).size(); }

    TempDir m_dir;
    std::vector<Report> m_reports;
};

TEST_F(FileDownloaderTest, ReportsRisingPercentsOnChangeOnly)
{
    auto peer = Peer(R"(/pkg={"size": 2097152, "chunk_delay": 0.01})");
    FileDownloader downloader;
    // The context value needs more than 32 bits, so cutting it down anywhere on its way to the
    // callback would show.
    ASSERT_TRUE(downloader.Download(Target(), Recorder(), 0x1234567890LL, Url(*peer, "/pkg"), "tag"));
    EXPECT_EQ(2097152u, TargetSize());
    ASSERT_GE(m_reports.size(), 2u);
    for (size_t i = 0; i < m_reports.size(); ++i) {
        EXPECT_EQ("tag", m_reports[i].tag);
        EXPECT_EQ(0x1234567890LL, m_reports[i].context);
        // Strictly rising percents rule out repeats, and the first must be above 0, so a report of
        // 0 percent fails too.
        EXPECT_GT(m_reports[i].percent, i == 0 ? 0 : m_reports[i - 1].percent);
    }
    EXPECT_EQ(100, m_reports.back().percent);
}

TEST_F(FileDownloaderTest, UnannouncedLengthGivesNoReportsAndIgnoresAbort)
{
    auto peer = Peer(R"(/pkg={"size": 300000, "no_length": true})");
    FileDownloader downloader;
    // The abort is requested before the download starts and still must not stop it: without an
    // announced length there is no percent to report, and so no point at which the abort takes
    // effect.
    downloader.Abort();
    EXPECT_TRUE(downloader.Download(Target(), Recorder(), 0, Url(*peer, "/pkg"), ""));
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(300000u, TargetSize());
}

TEST_F(FileDownloaderTest, AbortEndsAtTheNextKnownReportAndKeepsThePartialFile)
{
    auto peer = Peer(R"(/pkg={"size": 4194304, "chunk_delay": 0.01})");
    FileDownloader downloader;
    // Download runs on this thread and the abort comes from inside its own callback, so the call
    // must allow Abort to be entered while it is working. The delay between chunks keeps the rest
    // of the body from arriving before the abort counts.
    EXPECT_FALSE(downloader.Download(
        Target(), [&](std::string, std::int64_t, std::int32_t) { downloader.Abort(); }, 0, Url(*peer, "/pkg"), ""));
    const size_t size = TargetSize();
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, 4194304u);
}

TEST_F(FileDownloaderTest, ErrorAnswerIsAFailedDownloadAndItsPageIsNotThePackage)
{
    // The last row shows that the answer at the end of a redirect decides. Its page reads "not
    // here", which is why two texts are searched for below.
    const std::pair<const char*, const char*> rows[] = {
        {"not found", R"(/pkg={"status": 404, "body": "missing package"})"},
        {"error with a 200 OK header",
         R"(/pkg={"status": 500, "headers": [["X-Note", "200 OK"]], "body": "missing package"})"},
        {"error after a redirect", R"(/pkg={"redirect": "/status/404"})"},
    };
    for (const auto& [name, route] : rows) {
        SCOPED_TRACE(name);
        auto peer = Peer(route);
        FileDownloader downloader;
        EXPECT_FALSE(downloader.Download(Target(), Recorder(), 0, Url(*peer, "/pkg"), ""));
        EXPECT_EQ(std::string::npos, ReadFileText(m_dir.File("package.zip")).find("missing package"));
        EXPECT_EQ(std::string::npos, ReadFileText(m_dir.File("package.zip")).find("not here"));
    }
}

// Runs a download on a thread of its own; false when it has not ended within the bound (it is then
// aborted, which works while the server announced the length).
bool DownloadEnds(FileDownloader& downloader, const std::wstring& target, const std::string& url, bool& result,
                  std::chrono::seconds bound = std::chrono::seconds(30))
{
    // Set after result is written, so a true value means that result can be read.
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        result = downloader.Download(target, nullptr, 0, url, "");
        ended = true;
    });
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!ended && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Recorded before the abort, because after the join ended is true in either case.
    const bool endedInTime = ended;
    if (!endedInTime)
        downloader.Abort();
    // The worker uses references to this function's locals and parameters, so it must be joined on
    // both paths; destroying a joinable std::thread would also end the process.
    worker.join();
    return endedInTime;
}

TEST_F(FileDownloaderTest, DownloadThatStopsSendingFailsAfterTheStallLimit)
{
    struct Row
    {
        const char* name;
        const char* route;
    };
    // Both pauses outlast the 30 s that DownloadEnds waits, 3600 s and 45 s, so without the stall
    // limit the helper would return false.
    const Row rows[] = {
        {"silent after the first 64 KiB", R"(/pkg={"size": 1048576, "chunk_delay": 3600})"},
        {"no answer at all", R"(/pkg={"stall": 45, "size": 10})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto peer = Peer(row.route);
        timing::SPeriods periods;
        periods.downloadStallLimit = std::chrono::seconds(1);
        timing::CTestTimings timings(periods);
        FileDownloader downloader;
        // Starts as true, so the final check proves that Download itself reported the failure.
        bool result = true;
        EXPECT_TRUE(DownloadEnds(downloader, Target(), Url(*peer, "/pkg"), result)) << "the stalled download went on";
        EXPECT_FALSE(result);
    }
}

TEST_F(FileDownloaderTest, SlowDownloadThatKeepsMovingIsNoStall)
{
    // Eight pauses of 0.3 s: longer than the limit together, each far below it.
    auto peer = Peer(R"(/pkg={"size": 524288, "chunk_delay": 0.3})");
    // 524288 bytes in chunks of 64 KiB make eight pauses, 2.4 s in all against a limit of 1.5 s. A
    // limit on the total time would fail here; one that starts again whenever data arrives does
    // not.
    timing::SPeriods periods;
    periods.downloadStallLimit = std::chrono::milliseconds(1500);
    timing::CTestTimings timings(periods);
    FileDownloader downloader;
    bool result = false;
    ASSERT_TRUE(DownloadEnds(downloader, Target(), Url(*peer, "/pkg"), result));
    EXPECT_TRUE(result);
    EXPECT_EQ(524288u, TargetSize());
}

TEST_F(FileDownloaderTest, RefusesWhatCannotBeWrittenOrFetched)
{
    auto peer = Peer(R"(/pkg={"body": "data"})");
    // One object goes through all four failures, so a refused download must not stop the next call
    // from running. The last one breaks off in the middle of the body, and a partial file counts
    // as a failure.
    FileDownloader downloader;
    EXPECT_FALSE(downloader.Download(L"", Recorder(), 0, Url(*peer, "/pkg"), ""));
    EXPECT_FALSE(
        downloader.Download(WideFromUtf8(m_dir.File("missing/dir/p.zip")), Recorder(), 0, Url(*peer, "/pkg"), ""));
    EXPECT_FALSE(downloader.Download(Target(), Recorder(), 0, "http://127.0.0.1:1/pkg", ""));
    EXPECT_FALSE(downloader.Download(Target(), Recorder(), 0, Url(*peer, "/truncated"), ""));
}

TEST_F(FileDownloaderTest, HttpsIsVerifiedAndNeverRedirectedToPlainHttp)
{
    auto plain = Peer(R"(/pkg={"body": "plain package"})");
    const std::string plainUrl = Url(*plain, "/pkg");
    // The redirect target exists and would answer with a package, so the download can fail only
    // because the step from https to http is refused.
    auto secure = StartPeer("http_behaviour_peer.py", {"--tls", "--route", R"(/pkg={"body": "secure package"})",
                                                       "--route", "/down={\"redirect\": \"" + plainUrl + "\"}"});
    FileDownloader downloader;
    EXPECT_TRUE(downloader.Download(Target(), Recorder(), 0, Url(*secure, "/pkg"), ""));
    EXPECT_EQ("secure package", ReadFileText(m_dir.File("package.zip")));
    EXPECT_FALSE(downloader.Download(Target(), Recorder(), 0, Url(*secure, "/down"), ""));

    // The same path is served to trusting clients elsewhere in these tests, so the certificate is
    // what makes this download fail.
    auto untrusted = StartPeer("http_behaviour_peer.py", {"--tls", "--untrusted-ca"});
    EXPECT_FALSE(downloader.Download(Target(), Recorder(), 0, Url(*untrusted, "/final"), ""));
}

} // namespace
