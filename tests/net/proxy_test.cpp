// The setting proxy for libcurl's exchanges: every request and the package download through a recording
// proxy on 127.0.0.1 (libcurl, unlike the engine, sends loopback through a proxy), none going direct, and a
// proxy that fails the request, which the log names without its password.

#include "base/oplog.h"
#include "base/textconv.h"
#include "net/networkclient.h"
#include "net/proxysetting.h"
#include "tests/net/nettest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port on 127.0.0.1 that nothing listens on right now.
int ClosedPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

std::unique_ptr<PeerProcess> StartProxy(const std::vector<std::string>& args = {})
{
    auto proxy = std::make_unique<PeerProcess>(PeerScript("proxy_peer.py"), args);
    EXPECT_TRUE(proxy->Ready());
    return proxy;
}

std::string ProxyLine(PeerProcess& proxy)
{
    std::string line;
    return proxy.ReadLine(line, 10) ? line : "";
}

class ProxyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"})
            unsetenv(name);
        SetOpLogWriter([this](const std::string&, const std::string& line) { m_log += line; });
        m_office = StartPeer("cloud_peer.py", {"--plain-http", "--route", R"(/page={"body": "office page"})"});
        m_cloud = StartPeer("cloud_peer.py", {"--route", R"(/mcall/callcenter/call={"body": "signed"})"});
    }
    void TearDown() override
    {
        SetOpLogWriter(nullptr);
        SetAppSetting(L"proxy", L"");
        for (const char* name : {"http_proxy", "https_proxy", "no_proxy"})
            unsetenv(name);
    }

    std::string Office(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_office->Number()) + path;
    }
    std::string Cloud(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(m_cloud->Number()) + path;
    }

    // A GET of the office page and a POST to the cloud, with their status codes.
    std::pair<int, int> RequestBoth()
    {
        std::string body, header;
        NetworkClient office;
        office.SetUrl(Office("/page?user=agent01"));
        const int officeResult = office.Perform(body, header);
        NetworkClient cloud;
        cloud.SetUrl(Cloud("/mcall/callcenter/call"));
        cloud.SetPostFields("uname=agent01&password=secret");
        const int cloudResult = cloud.Perform(body, header);
        return {officeResult == 0 ? office.StatusCode() : -officeResult,
                cloudResult == 0 ? cloud.StatusCode() : -cloudResult};
    }

    std::unique_ptr<PeerProcess> m_office;
    std::unique_ptr<PeerProcess> m_cloud;
    std::string m_log;
};

TEST(ProxySetting, ParsesTheFormsAndNeverNamesTheCredentials)
{
    const struct
    {
        const char* value;
        bool valid;
        SProxySetting::EMode mode;
        const char* hostPort;
        const char* user;
        const char* password;
    } rows[] = {
        {"", true, SProxySetting::EMode::System, ":0", "", ""},
        {"System", true, SProxySetting::EMode::System, ":0", "", ""},
        {"none", true, SProxySetting::EMode::None, ":0", "", ""},
        {"http://proxy.example:3128", true, SProxySetting::EMode::Fixed, "proxy.example:3128", "", ""},
        {"HTTP://proxy.example:3128/", true, SProxySetting::EMode::Fixed, "proxy.example:3128", "", ""},
        {"http://agent:p%40ss%3Aw@10.0.0.1:8080", true, SProxySetting::EMode::Fixed, "10.0.0.1:8080", "agent",
         "p@ss:w"},
        {"http://a@b:c@10.0.0.1:8080", true, SProxySetting::EMode::Fixed, "10.0.0.1:8080", "a@b", "c"},
        {"http://[fd00::1]:3128", true, SProxySetting::EMode::Fixed, "[fd00::1]:3128", "", ""},
        {"http://proxy.example", false, SProxySetting::EMode::System, ":0", "", ""},
        {"http://proxy.example:0", false, SProxySetting::EMode::System, ":0", "", ""},
        {"http://proxy.example:65536", false, SProxySetting::EMode::System, ":0", "", ""},
        {"http://proxy.example:80/path", false, SProxySetting::EMode::System, ":0", "", ""},
        {"socks5://proxy.example:1080", false, SProxySetting::EMode::System, ":0", "", ""},
        {"proxy.example:3128", false, SProxySetting::EMode::System, ":0", "", ""},
        {"http://:3128", false, SProxySetting::EMode::System, ":0", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        SProxySetting setting;
        setting.mode = SProxySetting::EMode::None;
        EXPECT_EQ(row.valid, ParseProxySetting(row.value, setting));
        EXPECT_EQ(row.mode, setting.mode);
        EXPECT_EQ(row.hostPort, setting.HostPort());
        EXPECT_EQ(row.user, setting.user);
        EXPECT_EQ(row.password, setting.password);
    }
}

TEST_F(ProxyTest, EveryRequestAndTheDownloadGoThroughTheFixedProxyWithItsCredentials)
{
    auto proxy = StartProxy({"--user", "agent", "--password", "p@ss:w"});
    SetAppSetting(L"proxy", L"http://agent:p%40ss%3Aw@127.0.0.1:" + std::to_wstring(proxy->Number()));
    // no_proxy of the desktop does not apply to a proxy of the setting.
    setenv("no_proxy", "127.0.0.1,localhost", 1);

    EXPECT_EQ(std::make_pair(200, 200), RequestBoth());
    EXPECT_EQ(ProxyLine(*proxy),
              R"({"method": "GET", "target": ")" + Office("/page?user=agent01") + R"(", "auth": "ok"})");
    EXPECT_EQ(ProxyLine(*proxy), R"({"method": "CONNECT", "target": "127.0.0.1:)" + std::to_string(m_cloud->Number()) +
                                     R"(", "auth": "ok"})");

    // The package from a host of its own, so that the download opens a tunnel of its own.
    auto packages = StartPeer("cloud_peer.py", {"--package-size", "4096"});
    const std::string package = "https://127.0.0.1:" + std::to_string(packages->Number()) + "/packages/vl.zip";
    const TempDir folder;
    FileDownloader download;
    EXPECT_TRUE(download.Download(WideFromUtf8(folder.File("vl.zip")), nullptr, 0, package, ""));
    EXPECT_EQ(4096u, FileText(folder.File("vl.zip")).size());
    EXPECT_EQ(ProxyLine(*proxy), R"({"method": "CONNECT", "target": "127.0.0.1:)" + std::to_string(packages->Number()) +
                                     R"(", "auth": "ok"})");
    EXPECT_EQ(m_log, "");
}

TEST_F(ProxyTest, NoneGoesDirectWhateverTheEnvironmentSaysAndSystemFollowsIt)
{
    auto proxy = StartProxy();
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy->Number());
    setenv("http_proxy", address.c_str(), 1);
    setenv("https_proxy", address.c_str(), 1);

    SetAppSetting(L"proxy", L"none");
    EXPECT_EQ(std::make_pair(200, 200), RequestBoth());
    std::string line;
    EXPECT_FALSE(proxy->ReadLine(line, 1)) << "through the proxy: " << line;

    SetAppSetting(L"proxy", L"system");
    EXPECT_EQ(std::make_pair(200, 200), RequestBoth());
    EXPECT_NE(ProxyLine(*proxy).find(R"("method": "GET")"), std::string::npos);
    EXPECT_NE(ProxyLine(*proxy).find(R"("method": "CONNECT")"), std::string::npos);
}

TEST_F(ProxyTest, AProxyThatFailsFailsTheRequestIsLoggedWithoutItsPasswordAndNothingGoesDirect)
{
    auto strict = StartProxy({"--user", "agent", "--password", "right"});
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string strictAt = "127.0.0.1:" + std::to_string(strict->Number());
    const struct
    {
        const char* what;
        std::string proxy;
        std::pair<int, int> results; // status code, or minus libcurl's result
        std::vector<std::string> logged;
    } rows[] = {
        {"nothing listens at the proxy",
         closed,
         {-CURLE_COULDNT_CONNECT, -CURLE_COULDNT_CONNECT},
         {"the proxy " + closed + " could not be reached for " + Office("/page") + "\n",
          "the proxy " + closed + " could not be reached for " + Cloud("/mcall/callcenter/call") + "\n"}},
        {"the proxy rejects the credentials",
         strictAt,
         {407, -CURLE_RECV_ERROR},
         {"the proxy " + strictAt + " rejected the credentials (407) for " + Office("/page") + "\n",
          "the proxy " + strictAt + " rejected the credentials (407) for " + Cloud("/mcall/callcenter/call") + "\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_log.clear();
        SetAppSetting(L"proxy", L"http://agent:wrong-secret@" + WideFromUtf8(row.proxy));
        EXPECT_EQ(row.results, RequestBoth());
        for (const std::string& line : row.logged)
            EXPECT_NE(m_log.find(line), std::string::npos) << line << " missing in:\n" << m_log;
        EXPECT_EQ(m_log.find("wrong-secret"), std::string::npos) << m_log;
        EXPECT_EQ(m_log.find("user=agent01"), std::string::npos) << "the query went into the log";
    }
    std::string line;
    EXPECT_FALSE(m_office->ReadLine(line, 1)) << "went direct: " << line;
    EXPECT_FALSE(m_cloud->ReadLine(line, 0)) << "went direct: " << line;
}

} // namespace
