#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "base/workers.h"
#include "net/networkclient.h"
#include "net/signin.h"
#include "platform/filesystem.h"
#include "platform/profile.h"
#include "storage/accountstore.h"
#include "storage/appconfig.h"
#include "storage/schemamanager.h"
#include "tests/net/nettest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <thread>

namespace {

const SSessionInfo kUntouched = {"old-c", "old-u", "old-p", "old-ip", "1", "2", "old-host", "phone", "fenji"};

void ExpectSession(const SSessionInfo& expected)
{
    EXPECT_EQ(expected.companyid, SessionInfo.companyid);
    EXPECT_EQ(expected.loginname, SessionInfo.loginname);
    EXPECT_EQ(expected.password, SessionInfo.password);
    EXPECT_EQ(expected.ccip, SessionInfo.ccip);
    EXPECT_EQ(expected.serverport, SessionInfo.serverport);
    EXPECT_EQ(expected.localport, SessionInfo.localport);
    EXPECT_EQ(expected.host, SessionInfo.host);
    EXPECT_EQ(expected.phone, SessionInfo.phone);
    EXPECT_EQ(expected.fenji, SessionInfo.fenji);
}

void RunSql(const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(g_strDbPath.c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class SignInTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_dbPath = g_strDbPath;
        std::remove(g_strDbPath.c_str());
        ASSERT_TRUE(ApplySchema(g_strAccountsScript));
        SessionInfo = kUntouched;
        g_bDebug = false;
        m_login = std::make_shared<SLoginMembers>();
        m_login->window = m_window.Handle();
        m_login->m_strCompanyId = L"C001";
        m_login->m_strLoginName = L"坐席01";
        m_login->m_strPassword = L"p@ss 密";
        m_login->m_bSavePwd = true;
    }
    void TearDown() override { g_strDbPath = m_dbPath; }

    void UseCloud(const PeerProcess& peer)
    {
        SetAppSetting(L"cloud_host", L"127.0.0.1:" + std::to_wstring(peer.Number()));
    }

    // Every request the peer got so far: a probe of our own marks the end of its reports.
    static int CountRequests(PeerProcess& peer, std::vector<PeerRequest>& requests)
    {
        NetworkClient probe;
        probe.SetUrl(peer.Text("scheme") + "://127.0.0.1:" + std::to_string(peer.Number()) + "/end-of-test");
        std::string body, header;
        EXPECT_EQ(0, probe.Perform(body, header));
        PeerRequest request;
        while (ReadRequest(peer, request) && request.path != "/end-of-test")
            requests.push_back(request);
        return static_cast<int>(requests.size());
    }

    MessageRecorder m_window;
    std::shared_ptr<SLoginMembers> m_login;
    std::string m_dbPath;
};

TEST(SignInBasics, DigestAndCloudUrl)
{
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", PasswordDigest(""));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", PasswordDigest("abc"));
    EXPECT_EQ("a8105204604a0b11e916f3879aae3b0b", PasswordDigest("密码"));

    SetAppSetting(L"cloud_host", L"prod.example");
    SetAppSetting(L"cloud_test_host", L"test.example:8443");
    g_bDebug = false;
    EXPECT_EQ("https://prod.example/mcall/callcenter/call", CloudSignInUrl());
    g_bDebug = true;
    EXPECT_EQ("https://test.example:8443/mcall/callcenter/call", CloudSignInUrl());
    g_bDebug = false;
}

// One table of sign-in outcomes; each test runs the rows of one part of the sign-in, so that the parts
// run side by side.
class SignInTableTest : public SignInTest
{
protected:
    void RunRows(const std::string& road);
};

void SignInTableTest::RunRows(const std::string& road)
{
    struct Row
    {
        const char* name;
        const char* road;  // the part of the sign-in the row shows: "cloud", "lan" or "answer"
        std::string cloud; // JSON list of the cloud's answers, in turn; "{lan}" is the LAN peer's host
        std::string lan;   // JSON list of the LAN server's answers
        unsigned wParam;
        std::wstring error;
        const char* ccip;
        const char* serverport;
        const char* localport;
        const char* host;
        int cloudRequests;
        int lanRequests;
        int pauses; // one pause of the sign-in's retry period after each failed attempt, the last included
    };
    const std::string direct = R"({"body": "msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000"})";
    const std::string toLan = R"({"body": "host={lan},version=1"})";
    const std::wstring missing = L"获取内网呼叫中心数据发生错误，请重试！";
    const Row rows[] = {
        {"direct cloud answer", "cloud", "[" + direct + "]", "", 0, L"", "10.1.2.3", "8000", "9000", "", 1, 0, 0},
        {"cloud sends the agent to the LAN", "lan", "[" + toLan + "]",
         R"([{"body": "ccip=10.1.2.30,serverport=7000,localport=7001"}])", 0, L"", "10.1.2.30", "7000", "7001", "{lan}",
         1, 1, 0},
        {"success on the third attempt", "cloud",
         R"([{"status": 500, "body": "error=busy"}, {"body": ""}, )" + direct + "]", "", 0, L"", "10.1.2.3", "8000",
         "9000", "", 3, 0, 2},
        {"no usable cloud answer in three attempts", "cloud",
         R"([{"drop": true}, {"status": 500, "body": "oops"}, {"body": ""}])", "", 1, L"登录时网络错误，请重试！",
         nullptr, nullptr, nullptr, nullptr, 3, 0, 3},
        {"no usable LAN answer in three attempts", "lan", "[" + toLan + "]", R"([{"status": 404, "body": "none"}])", 1,
         L"本地登录时网络错误，请重试！", nullptr, nullptr, nullptr, nullptr, 1, 3, 3},
        {"msg other than SUCCESS", "answer", R"([{"body": "msg=密码错误"}])", "", 1, L"密码错误", nullptr, nullptr,
         nullptr, nullptr, 1, 0, 0},
        {"splitting stops at an empty item", "answer", R"([{"body": "a=1,,ccip=1.2.3.4,serverport=1,localport=2"}])",
         "", 1, missing, nullptr, nullptr, nullptr, nullptr, 1, 0, 0},
        {"version other than 1 is no LAN answer", "cloud",
         R"([{"body": "ccip=1.2.3.4,serverport=1,localport=2,host=9.9.9.9:1,version=2"}])", "", 0, L"", "1.2.3.4", "1",
         "2", "", 1, 0, 0},
        {"host item of a direct answer, error items skipped", "answer",
         R"([{"body": "msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000,errorhost=bad,host=10.9.9.9:80"}])",
         "", 0, L"", "10.1.2.3", "8000", "9000", "10.9.9.9:80", 1, 0, 0},
        {"LAN answer naming only an error", "lan", "[" + toLan + "]", R"([{"body": "code=1,error=no seat"}])", 1,
         missing, nullptr, nullptr, nullptr, nullptr, 1, 1, 0},
        {"call-centre value missing", "answer", R"([{"body": "msg='SUCCESS',serverport=1,localport=2"}])", "", 1,
         missing, nullptr, nullptr, nullptr, nullptr, 1, 0, 0},
        {"message that is a zero byte first", "answer", R"([{"body": "msg=\u0000x"}])", "", 1,
         L"登录时网络错误，请重试！", nullptr, nullptr, nullptr, nullptr, 1, 0, 0},
        {"LAN message that is a zero byte first", "lan", "[" + toLan + "]", R"([{"body": "code=1,msg=\u0000x"}])", 1,
         L"本地登录时网络错误，请重试！", nullptr, nullptr, nullptr, nullptr, 1, 1, 0},
        {"items after a zero byte are read", "answer",
         R"([{"body": "x=\u0000y,msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000"}])", "", 0, L"",
         "10.1.2.3", "8000", "9000", "", 1, 0, 0},
    };
    const std::string digest = PasswordDigest("p@ss 密");
    int ran = 0;
    for (const Row& row : rows) {
        if (row.road != road)
            continue;
        ++ran;
        SCOPED_TRACE(row.name);
        std::remove(g_strDbPath.c_str());
        ASSERT_TRUE(ApplySchema(g_strAccountsScript));
        SessionInfo = kUntouched;
        m_login->m_strError.clear();
        m_login->m_session = SSessionInfo();
        MessageRecorder window;
        m_login->window = window.Handle();

        auto lan =
            StartPeer("lan_signin_peer.py",
                      row.lan.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{"--route", "/mcall/callcenter/call=" + row.lan});
        const std::string lanHost = "127.0.0.1:" + std::to_string(lan->Number());
        std::string cloudRoute = row.cloud;
        const size_t at = cloudRoute.find("{lan}");
        if (at != std::string::npos)
            cloudRoute.replace(at, 5, lanHost);
        auto cloud = StartPeer("cloud_peer.py", {"--route", "/mcall/callcenter/call=" + cloudRoute});
        UseCloud(*cloud);

        timing::CTestTimings timings;
        std::thread worker([login = m_login] { SignInThread(login); });
        worker.join();
        EXPECT_EQ(std::vector<timing::Milliseconds>(row.pauses, timing::SPeriods().signInRetryPause), timings.Pauses());
        window.Drain();
        const auto done = window.Of(WM_SIGNIN_DONE);
        ASSERT_EQ(1u, done.size());
        EXPECT_EQ(row.wParam, done[0].wParam);
        EXPECT_EQ(0, done[0].lParam);
        EXPECT_EQ(row.error, m_login->m_strError);
        ExpectSession(kUntouched); // the worker leaves SessionInfo to its window's thread
        if (done[0].wParam == 0)
            AcceptSignIn(*m_login); // what the login window does when the success arrives

        if (row.ccip) {
            const std::string host = std::string(row.host) == "{lan}" ? lanHost : row.host;
            ExpectSession(
                {"C001", "坐席01", "p@ss 密", row.ccip, row.serverport, row.localport, host, "phone", "fenji"});
            LoadAccounts();
            const S_APP_ACCOUNT* account = g_accounts.Find("坐席01");
            ASSERT_NE(nullptr, account);
            EXPECT_EQ("C001", account->schoolid);
            EXPECT_EQ("p@ss 密", account->password);
            EXPECT_EQ(1, account->savepwd);
            EXPECT_EQ(0, account->autologin);
        } else {
            ExpectSession(kUntouched);
            EXPECT_TRUE(LoadAccounts().empty());
        }

        std::vector<PeerRequest> cloudRequests, lanRequests;
        EXPECT_EQ(row.cloudRequests, CountRequests(*cloud, cloudRequests));
        EXPECT_EQ(row.lanRequests, CountRequests(*lan, lanRequests));
        for (const PeerRequest& request : cloudRequests) {
            EXPECT_EQ("POST", request.method);
            EXPECT_EQ("/mcall/callcenter/call", request.path);
            EXPECT_EQ("data=companyid=C001,loginname=坐席01,password=" + digest + ",version=1", request.body);
        }
        for (const PeerRequest& request : lanRequests) {
            EXPECT_EQ("/mcall/callcenter/call", request.path);
            EXPECT_EQ("data=companyid=C001,loginname=坐席01,password=" + digest, request.body);
        }
    }
    EXPECT_GT(ran, 0) << "no row for " << road;
}

TEST_F(SignInTableTest, CloudAttempts)
{
    RunRows("cloud");
}

TEST_F(SignInTableTest, LanStep)
{
    RunRows("lan");
}

TEST_F(SignInTableTest, AnswerContent)
{
    RunRows("answer");
}

TEST_F(SignInTest, DatabaseFailuresEndTheSignIn)
{
    auto cloud = StartPeer("cloud_peer.py");
    UseCloud(*cloud);
    const std::string dbPath = g_strDbPath;
    const struct
    {
        const char* name;
        std::string setUp; // SQL run before the sign-in, or "nodb" for a database that cannot be opened
        std::wstring error;
    } rows[] = {
        {"database cannot be opened", "nodb", L"打开数据库错误"},
        {"insert refused", "CREATE TRIGGER refuse BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'no'); END;",
         L"插入数据库错误"},
        {"update refused",
         "INSERT INTO accounts (uname, password, autologin, lasttime, savepwd, schoolid) VALUES "
         "('坐席01', 'x', 0, 1, 0, 'C001');"
         "CREATE TRIGGER refuse BEFORE UPDATE ON accounts BEGIN SELECT RAISE(ABORT, 'no'); END;",
         L"更新数据库错误"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_strDbPath = dbPath;
        std::remove(g_strDbPath.c_str());
        ASSERT_TRUE(ApplySchema(g_strAccountsScript));
        if (row.setUp == "nodb")
            g_strDbPath = Utf8FromWide(g_strDataDir) + "no/such/dir/main.db";
        else
            RunSql(row.setUp);
        SessionInfo = kUntouched;
        MessageRecorder window;
        m_login->window = window.Handle();
        std::thread worker([login = m_login] { SignInThread(login); });
        worker.join();
        window.Drain();
        const auto done = window.Of(WM_SIGNIN_DONE);
        ASSERT_EQ(1u, done.size());
        EXPECT_EQ(1u, done[0].wParam);
        EXPECT_EQ(row.error, m_login->m_strError);
        ExpectSession(kUntouched);
    }
}

TEST_F(SignInTest, OfflineSignInReadsThePerUserSettings)
{
    const std::wstring ini = UserIniPath(L"坐席01");
    platform::RemoveFile(Utf8FromWide(ini));
    EXPECT_FALSE(OfflineSignIn(*m_login));
    m_window.Drain();
    EXPECT_TRUE(m_window.Of(WM_SIGNIN_DONE).empty());
    ExpectSession(kUntouched);

    platform::WriteProfileString(ini, L"MAIN", L"ccip", L"10.0.0.5");
    platform::WriteProfileString(ini, L"MAIN", L"localip", L"10.0.0.6:8080");
    platform::WriteProfileString(ini, L"MAIN", L"serverport", L"8000");
    platform::WriteProfileString(ini, L"MAIN", L"localport", L"9000");
    EXPECT_TRUE(OfflineSignIn(*m_login));
    m_window.Drain();
    ASSERT_EQ(1u, m_window.Of(WM_SIGNIN_DONE).size());
    EXPECT_EQ(0u, m_window.Of(WM_SIGNIN_DONE)[0].wParam);
    ExpectSession(kUntouched);
    AcceptSignIn(*m_login);
    ExpectSession({"C001", "坐席01", "p@ss 密", "10.0.0.5", "8000", "9000", "10.0.0.6:8080", "phone", "fenji"});
    EXPECT_TRUE(LoadAccounts().empty()) << "offline sign-in leaves the account store alone";

    platform::RemoveFile(Utf8FromWide(ini));
    platform::WriteProfileString(ini, L"MAIN", L"ccip", L"");
    SessionInfo = kUntouched;
    EXPECT_TRUE(OfflineSignIn(*m_login));
    AcceptSignIn(*m_login);
    ExpectSession({"C001", "坐席01", "p@ss 密", "", "", "", "", "phone", "fenji"});

    // A folder of that name is no record of an earlier sign-in, and reading it ends nothing.
    platform::RemoveFile(Utf8FromWide(ini));
    ASSERT_TRUE(platform::MakeFolder(Utf8FromWide(ini), 0700));
    SessionInfo = kUntouched;
    m_window.Drain();
    const size_t posted = m_window.Of(WM_SIGNIN_DONE).size();
    EXPECT_FALSE(OfflineSignIn(*m_login));
    m_window.Drain();
    EXPECT_EQ(m_window.Of(WM_SIGNIN_DONE).size(), posted);
    ExpectSession(kUntouched);
    EXPECT_TRUE(DeleteFilesInTree(ini, L""));
}

// app.ini always exists: it must not pass for the settings of an agent named "app" who never signed in.
TEST_F(SignInTest, OfflineSignInOfANameLikeAProgramFileFindsNoRecord)
{
    ASSERT_TRUE(platform::WriteProfileString(g_strDataDir + L"app.ini", L"CFG", L"debug", L"0"));
    m_login->m_strLoginName = L"app";
    EXPECT_FALSE(OfflineSignIn(*m_login));
    ExpectSession(kUntouched);
    m_window.Drain();
    EXPECT_TRUE(m_window.Of(WM_SIGNIN_DONE).empty());
}

TEST_F(SignInTest, WorkerOutlivesItsWindow)
{
    auto cloud = StartPeer("cloud_peer.py");
    UseCloud(*cloud);
    std::weak_ptr<SLoginMembers> watch = m_login;
    {
        MessageRecorder window;
        m_login->window = window.Handle();
        ASSERT_TRUE(StartWorker([login = m_login] { SignInThread(login); }));
        m_login.reset(); // the window lets go of its members while the worker still runs
    }
    ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
    EXPECT_TRUE(watch.expired());
    LoadAccounts();
    EXPECT_NE(nullptr, g_accounts.Find("坐席01")) << "the sign-in ran to its end";
    // Nobody took the result: the session that the main window reads is the one it had.
    ExpectSession(kUntouched);
}

} // namespace
