// The agent's session without a window: the steps after sign-in against the local back office and the
// call-centre server, in their order, with what they report to the window.

#include "callcenter/agentsession.h"

#include "base/fileutil.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "base/workers.h"
#include "callcenter/agentphones.h"
#include "callcenter/dovrinsocket.h"
#include "tests/callcenter/linktesting.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records every report of the session, in order, as one line each.
class RecordingView : public ISessionView
{
public:
    explicit RecordingView(CAgentSession*& session) : m_session(session) {}

    void OnSessionStatus() override
    {
        const std::wstring status = m_session->StatusLineText();
        if (statuses.empty() || statuses.back() != status)
            statuses.push_back(status);
    }
    bool HandCookiesToBrowser(const std::string& host, const std::string& pairs) override
    {
        calls.push_back("cookies " + host + " " + pairs);
        return true;
    }
    void OpenStartPage(const std::string& url) override { calls.push_back("open " + url); }
    void ShowSessionMessage(const std::wstring& text) override { calls.push_back("message " + Utf8FromWide(text)); }
    void EndAfterRefusal(const std::wstring& text) override { calls.push_back("refused " + Utf8FromWide(text)); }
    void RunRecordTellScript(const std::string& recId, const std::string& tellGuid) override
    {
        calls.push_back("record " + recId + " " + tellGuid);
    }

    std::vector<std::string> calls;
    std::vector<std::wstring> statuses;

private:
    CAgentSession*& m_session;
};

class AgentSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session opens the program's socket itself.
        g_callCenterSocket.Close();
        ASSERT_TRUE(m_server.Ready());
        g_strDataDir = WideFromUtf8(m_dir.Path() + "/");
        g_bOnline = true;
        g_bDebug = false;
        SetAgentPhones("", "");
    }
    void TearDown() override
    {
        m_session.reset();
        // The session's last worker has posted its answer; it is joined here, as the program's end does.
        EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
        // As the link's tests expect it.
        g_callCenterSocket.Close();
        ASSERT_TRUE(g_callCenterSocket.Open(0));
        SessionInfo.localport = std::to_string(g_callCenterSocket.LocalPort());
    }

    void StartBackOffice(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--user", "agent 张", "--password", "pw=1"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_office = std::make_unique<PeerProcess>(PeerScript("backoffice_peer.py"), args);
        ASSERT_TRUE(m_office->Ready());
        SessionInfo.loginname = "agent 张";
        SessionInfo.password = "pw=1";
        SessionInfo.host = "127.0.0.1:" + std::to_string(m_office->Number());
        // A port free right now, which the server's answers go to.
        CUDPSocket probe;
        probe.Open(0);
        SessionInfo.localport = std::to_string(probe.LocalPort());
        m_session = std::make_unique<CAgentSession>(m_view);
        m_pSession = m_session.get();
    }

    // Starts the session and waits until it has shown its outcome: the status line's final form, or a
    // message.
    bool Run()
    {
        m_session->Start();
        return PumpUntil([this] {
            const std::wstring status = m_session->StatusLineText();
            return !m_view.calls.empty() && (m_view.calls.back().rfind("refused", 0) == 0 ||
                                             status.rfind(L"[未配置", 0) == 0 || status.rfind(L"[呼叫中心", 0) == 0);
        });
    }

    timing::CTestTimings m_timings; // the retry pauses pass at once
    TempDir m_dir;
    CallCenterServer m_server{"9001"};
    std::unique_ptr<PeerProcess> m_office;
    CAgentSession* m_pSession = nullptr;
    RecordingView m_view{m_pSession};
    std::unique_ptr<CAgentSession> m_session;
};

TEST_F(AgentSessionTest, StepsRunInTheirOrderAndTheLinkRegistersTheLine)
{
    StartBackOffice({"--phone", "02588886666", "--fenji", ""});
    const std::wstring host = WideFromUtf8(SessionInfo.host);
    EXPECT_EQ(m_session->StatusLineText(), L"") << "before the start";
    ASSERT_TRUE(Run());

    ASSERT_EQ(m_view.calls.size(), 2u);
    EXPECT_EQ(m_view.calls[0].rfind("cookies " + SessionInfo.host + " BOSESSID=s", 0), 0u) << m_view.calls[0];
    EXPECT_NE(m_view.calls[0].find("%3D%3D"), std::string::npos) << "the value's = is written as %3D";
    EXPECT_EQ(m_view.calls[1], "open http://" + SessionInfo.host + "/admin/index");
    const std::wstring final = L"[呼叫中心 127.0.0.1:" + WideFromUtf8(SessionInfo.serverport) + L" | 本地端口 " +
                               WideFromUtf8(SessionInfo.localport) + L" | " +
                               L"02588886666-无分机 | 注册失败 | 内网地址 http://" + host +
                               L" | userid 17 | seatid 305]";
    ASSERT_GE(m_view.statuses.size(), 3u);
    EXPECT_EQ(m_view.statuses[0], L"[正在登录业务系统 http://" + host + L"…]");
    EXPECT_EQ(m_view.statuses[1], L"[正在获取座机号 http://" + host + L"…]");
    EXPECT_EQ(m_view.statuses[2], final);
    EXPECT_TRUE(m_session->IsLinkOpen());

    // The endpoints and the numbers are in the agent's settings file.
    const std::string ini = FileText(m_dir.File("agent 张.ini"));
    for (const std::string& entry :
         std::vector<std::string>{"ccip=127.0.0.1", "localip=" + SessionInfo.host, "localport=" + SessionInfo.localport,
                                  "serverport=" + SessionInfo.serverport, "telnum=02588886666", "fenji="})
        EXPECT_NE(ini.find(entry), std::string::npos) << entry << " in " << ini;

    // The server confirms the registration: the status line follows.
    ASSERT_TRUE(m_server.WaitForRecords(1));
    EXPECT_EQ(m_server.texts[0].rfind("<MsgType>8001</MsgType><TelNum>02588886666</TelNum>", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return m_view.statuses.back().find(L"注册成功") != std::wstring::npos; }));

    // A second start signs in again but opens no second socket and registers nothing more.
    m_view.calls.clear();
    ASSERT_TRUE(Run());
    EXPECT_EQ(m_view.calls.size(), 2u);
    EXPECT_EQ(m_view.calls.back().rfind("open ", 0), 0u);
    PumpTimerPeriods(timing::Milliseconds(50), 3);
    m_server.Drain();
    EXPECT_EQ(m_server.texts.size(), 1u);
}

TEST_F(AgentSessionTest, RefusedSignInShowsTheExitTextForTheWayTheAgentSignedInAndGoesNoFurther)
{
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        StartBackOffice({"--password", "other"});
        g_bOnline = online;
        m_view.calls.clear();
        ASSERT_TRUE(Run());
        EXPECT_EQ(m_view.calls, std::vector<std::string>{
                                    std::string("refused ") +
                                    (online ? "请求不到要前往的链接地址，用户名或密码可能不正确，软件将退出！"
                                            : "无法连接外网，直接登录内网时用户名或密码可能不正确，软件将退出！")});
        EXPECT_FALSE(m_session->IsLinkOpen());
    }
}

TEST_F(AgentSessionTest, TakenLocalPortShowsTheLinkMessageAndTheSessionGoesOnWithoutTheLink)
{
    StartBackOffice({"--phone", "", "--fenji", "8001"});
    CUDPSocket taken;
    ASSERT_TRUE(taken.Open(0));
    SessionInfo.localport = std::to_string(taken.LocalPort());
    ASSERT_TRUE(Run());
    ASSERT_EQ(m_view.calls.size(), 3u);
    EXPECT_EQ(m_view.calls[2], "message 连接callcenter失败，请检查是否开启了多个VelorQuillet浏览器程序！");
    EXPECT_FALSE(m_session->IsLinkOpen());
    EXPECT_NE(m_session->StatusLineText().find(L"无座机-8001 | 注册失败"), std::wstring::npos);
}

TEST_F(AgentSessionTest, EndedSessionReportsNothingOfTheAnswersStillOnTheirWay)
{
    StartBackOffice({"--phone", "", "--fenji", "8001"});
    m_session->Start();
    m_session->End();
    m_session->Start();
    // The worker's answers arrive and go nowhere.
    ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
    platform::PumpMessages(0);
    EXPECT_TRUE(m_view.calls.empty());
    EXPECT_EQ(m_view.statuses,
              std::vector<std::wstring>{L"[正在登录业务系统 http://" + WideFromUtf8(SessionInfo.host) + L"…]"})
        << "the status of the first start only";
    EXPECT_FALSE(m_session->IsLinkOpen());
}

} // namespace
