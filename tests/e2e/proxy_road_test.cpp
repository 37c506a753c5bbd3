// The whole road through a proxy, in a network namespace this test makes (it ends with the test's
// process): the engine sends no loopback address through a proxy, so the back office and the cloud are
// given to the program at 10.99.0.1, which exists nowhere in the namespace: only the recording proxy on
// 10.77.0.2 reaches them, at 10.77.0.1 where they listen. The call-centre server stays on 127.0.0.1 (UDP
// goes direct).

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>

namespace {

const std::string kDial = "qlt:callee=13800138000&rec-id=REC-77&tell_guid=BO-77&juxiang=0";
const std::string kProxyPassword = "pr0xy-s3cret";

class ProxyRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "a network namespace needs root";
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "no network namespace";
        ASSERT_EQ(std::system("ip link set lo up && ip addr add 10.77.0.1/32 dev lo && "
                              "ip addr add 10.77.0.2/32 dev lo"),
                  0);
        m_display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE(m_display->Ready());
    }
    void TearDown() override { unsetenv("VL_PEER_HOST"); }

    std::unique_ptr<PeerProcess> StartProxy(const std::vector<std::string>& args)
    {
        setenv("VL_PEER_HOST", "10.77.0.2", 1);
        auto proxy = std::make_unique<PeerProcess>(PeerScript("proxy_peer.py"), args);
        setenv("VL_PEER_HOST", "10.77.0.1", 1);
        EXPECT_TRUE(proxy->Ready());
        return proxy;
    }

    void StartCallCentre(const std::string& host, const std::string& proxySetting)
    {
        setenv("VL_PEER_HOST", "10.77.0.1", 1);
        CallCentreOptions options;
        options.autodial = kDial;
        options.host = host;
        m_centre = std::make_unique<LocalCallCentre>(m_home.Path(), options);
        ASSERT_TRUE(m_centre->Ready());
        ASSERT_TRUE(m_centre->RememberAccount(true));
        const std::string ini = FileText(m_centre->DataDir() + "/app.ini");
        ASSERT_TRUE(WriteText(m_centre->DataDir() + "/app.ini", ini + "proxy=" + proxySetting + "\n"));
    }

    // Signs in, dials, has the call end and the page report it, then ends the session.
    void RunTheRoad(const std::map<std::string, std::string>& extra = {})
    {
        std::map<std::string, std::string> environment = m_centre->Environment(m_display->Name());
        environment.insert(extra.begin(), extra.end());
        ProgramProcess program(std::string(VL_BIN_DIR) + "/vlBrowser", environment, m_home.File("program.log"));
        std::string line;
        ASSERT_TRUE(WaitForLine(m_centre->Udp(), {"<MsgType>8061</MsgType>"}, line))
            << FileText(m_home.File("program.log"));
        SendDatagram(m_centre->Udp().Number("control"), "call GUID-4711 6007");
        ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"record_tell\""}, line));
        ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
        int status = -1;
        ASSERT_TRUE(program.WaitExit(60, status));
    }

    std::string OperationsLog() const
    {
        std::string text;
        for (int daysAgo : {1, 0}) {
            char name[64];
            const std::time_t when = std::time(nullptr) - daysAgo * 86400;
            std::strftime(name, sizeof name, "vlBrowser-%Y-%m-%d.log", std::localtime(&when));
            text += FileText(m_centre->LogDir() + name);
        }
        return text;
    }

    TempDir m_home;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<LocalCallCentre> m_centre;
};

TEST_F(ProxyRoad, EveryRequestOfTheWholeRoadGoesThroughTheFixedProxy)
{
    const auto proxy = StartProxy({"--user", "agent", "--password", kProxyPassword, "--map", "10.99.0.1=10.77.0.1"});
    StartCallCentre("10.99.0.1", "http://agent:" + kProxyPassword + "@10.77.0.2:" + std::to_string(proxy->Number()));
    RunTheRoad();

    const std::string office = "http://" + m_centre->OfficeHost();
    const std::string cloud = "10.99.0.1:" + std::to_string(m_centre->Cloud()->Number());
    std::set<std::string> seen;
    std::string line;
    while (proxy->ReadLine(line, 1)) {
        if (line.find("\"auth\": \"ok\"") == std::string::npos)
            continue; // the engine's first request of a connection meets the proxy's 407
        for (const std::string& what : {std::string("\"CONNECT\", \"target\": \"") + cloud + "\"",
                                        "\"POST\", \"target\": \"" + office + "/admin/login/checklogin",
                                        "\"POST\", \"target\": \"" + office + "/api/userinfo/userphone",
                                        "\"GET\", \"target\": \"" + office + "/admin/index",
                                        "\"GET\", \"target\": \"" + office + "/static/jquery-mini.js",
                                        "\"target\": \"" + office + "/waihu/record/tell"})
            if (line.find(what) != std::string::npos)
                seen.insert(what);
    }
    // The version check and the cloud sign-in (one tunnel may carry both), the back-office sign-in and phone
    // query, the engine's page, its script and the record of the call.
    EXPECT_EQ(seen.size(), 6u);
    const std::string log = OperationsLog();
    EXPECT_NE(log.find("proxy: every request goes through 10.77.0.2:" + std::to_string(proxy->Number()) +
                       " (with credentials)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kProxyPassword), std::string::npos) << log;
}

TEST_F(ProxyRoad, WithNoneNothingGoesThroughTheProxyThatTheEnvironmentNames)
{
    const auto proxy = StartProxy({});
    StartCallCentre("10.77.0.1", "none");
    const std::string address = "http://10.77.0.2:" + std::to_string(proxy->Number());
    RunTheRoad({{"http_proxy", address}, {"https_proxy", address}});
    std::string line;
    EXPECT_FALSE(proxy->ReadLine(line, 1)) << "through the proxy: " << line;
}

TEST_F(ProxyRoad, AProxyThatRejectsTheCredentialsGivesTheSignInsNetworkErrorAndNothingGoesDirect)
{
    const auto proxy = StartProxy({"--user", "agent", "--password", "right", "--map", "10.99.0.1=10.77.0.1"});
    StartCallCentre("10.99.0.1", "http://agent:wrong@10.77.0.2:" + std::to_string(proxy->Number()));
    ProgramProcess program(std::string(VL_BIN_DIR) + "/vlBrowser", m_centre->Environment(m_display->Name()),
                           m_home.File("program.log"));
    // The version check cannot reach the cloud (the agent goes on offline); the remembered agent's sign-in
    // then fails with the sign-in's network-error box.
    ASSERT_FALSE(WaitForWindow(m_display->Name(), "提示", 60).empty()) << FileText(m_home.File("program.log"));
    const std::string proxyAt = "10.77.0.2:" + std::to_string(proxy->Number());
    const std::string log = OperationsLog();
    EXPECT_NE(log.find("the proxy " + proxyAt + " rejected the credentials (407) for https://"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("wrong"), std::string::npos) << log;
}

} // namespace
