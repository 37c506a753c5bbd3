/*
 * Tests the version check at three levels: the decision from a transfer result, header and body;
 * the request's URL and body; and the whole worker on a detached thread against a local HTTPS
 * peer. DecideVersionCheck returns a code and also changes g_bOnline and g_strUpdateUrl, so its
 * table checks all three for each row. These globals and the settings are shared by the tests,
 * which is why SetUp and the loops put them into a known state first. The worker tests switch
 * g_bDebug on, which sends the request to cloud_test_host, and point that setting at the peer's
 * port.
 */
#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "net/versioncheck.h"
#include "platform/threads.h"
#include "tests/net/nettest.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The header for rows whose point is the body. The status line comes first, and the decision goes
// by that line, not by "200 OK" further down.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: application/json";

class VersionCheckTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_bOnline = true;
        g_bDebug = false;
        g_strUpdateUrl.clear();
        // Set explicitly, because PlainHttpPackageAllowedOnlyBySetting turns it on and the setting
        // would otherwise carry over.
        SetAppSetting(L"update_allow_http", L"0");
        std::remove(MarkerPath().c_str());
    }
    void TearDown() override
    {
        // Left on, the flag would send the requests of later tests in this process to the test
        // host.
        g_bDebug = false;
        std::remove(MarkerPath().c_str());
    }
    // The marker lies one level above the data directory, whose path must end in a slash:
    // "/x/data/" gives "/x/data/../qlt.txt", that is "/x/qlt.txt".
    static std::string MarkerPath() { return Utf8FromWide(g_strDataDir) + "../qlt.txt"; }
};

TEST_F(VersionCheckTest, DecisionOrder)
{
    struct Row
    {
        const char* name;
        int performResult;
        std::string header;
        std::string body;
        // The last three members are the expected outcome: the return value and the two globals
        // after the call.
        int result;
        bool online;
        std::string updateUrl;
    };
    // The slash and the question mark in the query check that the URL is passed on unchanged.
    const std::string pkg = "https://dl.example/pkg/vlBrowser_1.0.5.zip?sig=a/b";
    // A failed transfer or a status other than 200 gives VERSION_OK and offline, so an unreachable
    // service does not block the program. Once the service has answered, an unusable body is
    // VERSION_CHECK_FAILED but still online. Then come code, min_version and status, in that
    // order: the row with status "1" and min_version "-1" has no content, yet gives
    // VERSION_TOO_LOW, not a failed check. Texts are read as atoi does, so " 200 apples" counts as
    // 200, while the JSON number 200 is refused and null counts as empty.
    const Row rows[] = {
        {"transfer failed", 7, "", "", VERSION_OK, false, ""},
        {"HTTP 500 with a JSON body", 0, "HTTP/1.1 500 Internal Server Error", R"({"code":"200","status":"1"})",
         VERSION_OK, false, ""},
        {"empty body", 0, kOk, "", VERSION_CHECK_FAILED, true, ""},
        {"not JSON", 0, kOk, "<html>busy</html>", VERSION_CHECK_FAILED, true, ""},
        {"JSON array", 0, kOk, R"(["200"])", VERSION_CHECK_FAILED, true, ""},
        {"code other than 200", 0, kOk, R"({"code":"500","status":"0"})", VERSION_CHECK_FAILED, true, ""},
        {"minimum checked before upgrade", 0, kOk, R"({"code":"200","status":"1","min_version":"-1"})", VERSION_TOO_LOW,
         true, ""},
        {"only code", 0, kOk, R"({"code":"200"})", VERSION_OK, true, ""},
        {"code read like atoi", 0, kOk, R"({"code":" 200 apples","status":"0"})", VERSION_OK, true, ""},
        {"no upgrade", 0, kOk, R"({"code":"200","status":"0","min_version":"3"})", VERSION_OK, true, ""},
        {"upgrade without content", 0, kOk, R"({"code":"200","status":"1"})", VERSION_CHECK_FAILED, true, ""},
        {"upgrade with empty URL", 0, kOk, R"({"code":"200","status":"2","content":{"update_url":""}})",
         VERSION_CHECK_FAILED, true, ""},
        {"upgrade", 0, kOk, R"({"code":"200","status":"1","content":{"update_url":")" + pkg + R"("}})", VERSION_UPGRADE,
         true, pkg},
        {"upgrade over HTTPS in capitals", 0, kOk,
         R"({"code":"200","status":"1","content":{"update_url":"HTTPS://dl.example/p.zip"}})", VERSION_UPGRADE, true,
         "HTTPS://dl.example/p.zip"},
        {"upgrade over plain HTTP refused", 0, kOk,
         R"({"code":"200","status":"1","content":{"update_url":"http://dl.example/p.zip"}})", VERSION_CHECK_FAILED,
         true, ""},
        {"code as a number", 0, kOk, R"({"code":200,"status":"0"})", VERSION_CHECK_FAILED, true, ""},
        {"min_version as a number", 0, kOk, R"({"code":"200","min_version":-1})", VERSION_CHECK_FAILED, true, ""},
        {"message as an object", 0, kOk, R"({"code":"200","message":{}})", VERSION_CHECK_FAILED, true, ""},
        {"content as a text", 0, kOk, R"({"code":"200","status":"1","content":"https://dl.example/p.zip"})",
         VERSION_CHECK_FAILED, true, ""},
        {"update_url as an array", 0, kOk, R"({"code":"200","status":"1","content":{"update_url":["x"]}})",
         VERSION_CHECK_FAILED, true, ""},
        {"null members read as empty", 0, kOk, R"({"code":"200","status":null,"content":null})", VERSION_OK, true, ""},
        {"1,000 nested arrays", 0, kOk, std::string(1000, '['), VERSION_CHECK_FAILED, true, ""},
        {"nesting inside a member", 0, kOk, R"({"code":"200","status":"1","content":)" + std::string(5000, '['),
         VERSION_CHECK_FAILED, true, ""},
        {"a 200 OK header on an error status", 0, "HTTP/1.1 500 Internal Server Error\r\nX-Note: 200 OK",
         R"({"code":"200","status":"0"})", VERSION_OK, false, ""},
        {"200 with another reason phrase", 0, "HTTP/1.1 200 Fine", R"({"code":"200","status":"0"})", VERSION_OK, true,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from true and an empty URL, a row that ends offline or with a URL owes it to
        // its own call, not to the row before.
        g_bOnline = true;
        g_strUpdateUrl.clear();
        EXPECT_EQ(row.result, DecideVersionCheck(row.performResult, row.header, row.body));
        EXPECT_EQ(row.online, g_bOnline);
        EXPECT_EQ(row.updateUrl, g_strUpdateUrl);
    }
}

TEST_F(VersionCheckTest, PlainHttpPackageAllowedOnlyBySetting)
{
    SetAppSetting(L"update_allow_http", L"1");
    EXPECT_EQ(VERSION_UPGRADE,
              DecideVersionCheck(0, kOk, R"({"code":"200","status":"1","content":{"update_url":"http://h/p.zip"}})"));
    EXPECT_EQ("http://h/p.zip", g_strUpdateUrl);
}

TEST_F(VersionCheckTest, MarkerChangesOnlyIsTestAndDebugOnlyTheHost)
{
    // SetUp removed the marker, so this first body must say is_test=0. The body is built anew at
    // each call, which is why the same call gives 1 once the file exists.
    EXPECT_EQ("version_code=" + g_version + "&device_type=8&is_test=0", VersionCheckBody());
    // An empty file is enough: its existence counts, not its content.
    std::FILE* marker = std::fopen(MarkerPath().c_str(), "w");
    ASSERT_NE(nullptr, marker);
    std::fclose(marker);
    EXPECT_EQ("version_code=" + g_version + "&device_type=8&is_test=1", VersionCheckBody());

    SetAppSetting(L"cloud_host", L"prod.example:443");
    SetAppSetting(L"cloud_test_host", L"test.example");
    // The marker still exists here, so the production host in this URL also shows that the marker
    // has no say in the host. The port in the setting is kept.
    EXPECT_EQ("https://prod.example:443/mupdate/update/update", VersionCheckUrl());
    g_bDebug = true;
    EXPECT_EQ("https://test.example/mupdate/update/update", VersionCheckUrl());
}

// The worker against the HTTPS cloud peer: what it sends and the one message it posts.
TEST_F(VersionCheckTest, WorkerPostsOneResultPerAnswer)
{
    struct Row
    {
        const char* name;
        std::string route; // empty: nobody listens
        unsigned result;
        bool online;
    };
    // Each route is itself JSON with the answer as a text inside it, hence the escaped quotes. The
    // gzip row decodes to 67108864 bytes, which is 64 MiB and more than the client accepts, so it
    // ends like a failed transfer: VERSION_OK and offline.
    const Row rows[] = {
        {"no upgrade", R"({"body": "{\"code\": \"200\", \"status\": \"0\"}"})", VERSION_OK, true},
        {"too low", R"({"body": "{\"code\": \"200\", \"status\": \"1\", \"min_version\": \"-1\"}"})", VERSION_TOO_LOW,
         true},
        {"upgrade",
         R"({"body": "{\"code\": \"200\", \"status\": \"1\", \"content\": {\"update_url\": \"https://x/p.zip\"}}"})",
         VERSION_UPGRADE, true},
        {"service error page", R"({"status": 500, "body": "{\"code\": \"200\"}"})", VERSION_OK, false},
        {"1,000 nested arrays", R"({"body": ")" + std::string(1000, '[') + R"("})", VERSION_CHECK_FAILED, true},
        {"error page with a 200 OK header",
         R"({"status": 500, "headers": [["X-Note", "200 OK"]], "body": "{\"code\": \"200\", \"status\": \"0\"}"})",
         VERSION_OK, false},
        {"answer decoding past the memory bound", R"({"gzip_zeros": 67108864})", VERSION_OK, false},
        {"service unreachable", "", VERSION_OK, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_bOnline = true;
        std::unique_ptr<PeerProcess> peer;
        if (row.route.empty()) {
            // Nothing is expected to listen on port 1, so the connection is refused at once.
            SetAppSetting(L"cloud_test_host", L"127.0.0.1:1");
        } else {
            peer = StartPeer("cloud_peer.py", {"--route", "/mupdate/update/update=" + row.route});
            SetAppSetting(L"cloud_test_host", L"127.0.0.1:" + std::to_wstring(peer->Number()));
        }
        // The production host leads nowhere, so a worker that asked it by mistake would end
        // offline and fail the rows that expect an answer.
        SetAppSetting(L"cloud_host", L"127.0.0.1:1");
        g_bDebug = true;

        MessageRecorder window;
        const platform::WindowHandle handle = window.Handle();
        // Must exist before the worker starts, or the worker's pause would not be recorded.
        timing::CTestTimings timings;
        ASSERT_TRUE(platform::StartDetachedThread([handle] { CheckVersionThread(handle); }));
        ASSERT_TRUE(window.WaitFor(WM_CHECK_VERSION_DONE));
        EXPECT_EQ(timings.Pauses(), std::vector<timing::Milliseconds>{std::chrono::milliseconds(500)})
            << "the check waits half a second before it asks";
        const auto done = window.Of(WM_CHECK_VERSION_DONE);
        ASSERT_EQ(1u, done.size());
        EXPECT_EQ(row.result, done[0].wParam);
        EXPECT_EQ(0, done[0].lParam);
        EXPECT_EQ(row.online, g_bOnline);
        if (peer) {
            PeerRequest request;
            // The request is checked for error answers too: what the worker sends does not depend
            // on what comes back.
            ASSERT_TRUE(ReadRequest(*peer, request));
            EXPECT_EQ("POST", request.method);
            EXPECT_EQ("/mupdate/update/update", request.path);
            EXPECT_EQ("version_code=" + g_version + "&device_type=8&is_test=0", request.body);
        }
        if (row.result == VERSION_UPGRADE) {
            // This loop does not clear g_strUpdateUrl between rows, so it is compared only where
            // an upgrade is expected.
            EXPECT_EQ("https://x/p.zip", g_strUpdateUrl);
        }
    }
}

// The trust store is made ready on a thread of its own during the wait; without one, on the worker itself.
TEST_F(VersionCheckTest, WorkerAsksEvenWhenNoThreadCanBeHadForTheTlsSetUp)
{
    const auto peer = StartPeer(
        "cloud_peer.py", {"--route", R"(/mupdate/update/update={"body": "{\"code\": \"200\", \"status\": \"0\"}"})"});
    SetAppSetting(L"cloud_test_host", L"127.0.0.1:" + std::to_wstring(peer->Number()));
    g_bDebug = true;
    MessageRecorder window;
    const platform::WindowHandle handle = window.Handle();
    timing::CTestTimings timings;
    // Has to be in place before the worker starts and stay in scope until it has reported, since
    // the second thread is asked for while the worker runs.
    const platform::CThreadStartFault noSecondThread(2); // the worker's own thread is the first
    ASSERT_TRUE(platform::StartDetachedThread([handle] { CheckVersionThread(handle); }));
    ASSERT_TRUE(window.WaitFor(WM_CHECK_VERSION_DONE));
    const auto done = window.Of(WM_CHECK_VERSION_DONE);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(VERSION_OK, done[0].wParam);
    // VERSION_OK alone proves little, as an unreachable service gives it too; the flag, true since
    // SetUp, would have been cleared in that case.
    EXPECT_TRUE(g_bOnline) << "the service was reached over TLS";
}

} // namespace
