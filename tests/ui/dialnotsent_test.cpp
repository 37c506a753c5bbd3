// A dial whose datagram cannot be sent: the program and the call-centre server in two network namespaces
// that this test makes, joined by a veth pair whose program side is cut with `ip link set ... down`.

#include "ui/dialnotice.h"

#include "base/processstate.h"
#include "base/timing.h"
#include "callcenter/agentphones.h"
#include "callcenter/callcenterlink.h"
#include "callcenter/dovrinsocket.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kProgramAddress = "10.23.0.1";
const char* const kServerAddress = "10.23.0.2";

// The server's namespace, named after this process; the test process itself moves into a fresh namespace
// of its own, joined to the server's by the veth pair vl-agent / vl-server.
std::string g_serverNamespace;
bool g_bNamespaces = false;

bool RunCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

bool MakeNamespaces()
{
    g_serverNamespace = "vl-dial-" + std::to_string(getpid());
    if (!RunCommand("ip netns add " + g_serverNamespace))
        return false;
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    const std::string server = "ip -n " + g_serverNamespace;
    return RunCommand("ip link set lo up && ip link add vl-agent type veth peer name vl-server netns " +
                      g_serverNamespace + " && ip addr add " + kProgramAddress +
                      "/24 dev vl-agent && ip link set vl-agent up && " + server + " link set lo up && " + server +
                      " addr add " + kServerAddress + "/24 dev vl-server && " + server + " link set vl-server up");
}

// The call-centre server: a UDP socket bound in the server's namespace, read by the test.
class ServerSocket
{
public:
    ServerSocket()
    {
        // A socket belongs to the namespace of the thread that makes it.
        std::thread maker([this]() {
            const int ns = open(("/run/netns/" + g_serverNamespace).c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
                return;
            close(ns);
            m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            inet_pton(AF_INET, kServerAddress, &address.sin_addr);
            if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return;
            socklen_t size = sizeof address;
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
            m_port = ntohs(address.sin_port);
        });
        maker.join();
    }
    ~ServerSocket()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    int Port() const { return m_port; }

    // The next datagram, empty after timeoutMs without one.
    std::string Next(int timeoutMs = 15000)
    {
        pollfd wait{m_socket, POLLIN, 0};
        if (poll(&wait, 1, timeoutMs) != 1)
            return std::string();
        char buffer[2048];
        const ssize_t size = recv(m_socket, buffer, sizeof buffer, 0);
        return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// The attached link that the dial entry stores its record id in; what it reports is not part of this.
class QuietLink : public ILinkListener
{
public:
    void OnLinkStateChanged() override {}
    void OnCallRecord(const std::string&, const std::string&) override {}
    void OnLinkMessage(const std::wstring&) override {}

    CCallCenterLink link{*this};
};

bool ProcessUntil(const std::function<bool()>& done, int milliseconds = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::string CalleeOf(const std::string& text)
{
    const size_t begin = text.find("<CalleeNo>");
    const size_t end = text.find("</CalleeNo>");
    return begin == std::string::npos || end == std::string::npos ? text : text.substr(begin + 10, end - begin - 10);
}

class DialNotSentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_bNamespaces)
            GTEST_SKIP() << "network namespaces need root and the ip tool";
        ASSERT_GT(m_server.Port(), 0);
        SessionInfo.ccip = kServerAddress;
        SessionInfo.serverport = std::to_string(m_server.Port());
        SessionInfo.companyid = "1001";
        SetAgentPhones("02512345678", "");
        SetMessageBoxHook([this](platform::WindowHandle, const std::wstring& text, int type) {
            m_shown.push_back(text);
            m_types.push_back(type);
            return 1;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook(nullptr);
        m_link.link.Detach();
        RunCommand("ip link set vl-agent up");
    }

    // Pumps the event loop for a while that is long enough for a queued box: until a zero-length timer
    // posted after the dial has fired.
    void ProcessPosted()
    {
        bool fired = false;
        QTimer::singleShot(0, [&]() { fired = true; });
        ProcessUntil([&]() { return fired; });
    }

    timing::CTestTimings m_timings{[] {
        timing::SPeriods periods;
        // Long enough that a second dial of the same URL in this test would count as a double click.
        periods.repeatedDialWindow = timing::Milliseconds(600000);
        return periods;
    }()};
    ServerSocket m_server;
    QuietLink m_link;
    std::vector<std::wstring> m_shown;
    std::vector<int> m_types;
};

} // namespace

TEST_F(DialNotSentTest, ADialWithoutALinkTellsTheAgentAndIsNeverSentLater)
{
    DialAndTellWhenNotSent("qlt:callee=100&rec-id=R1");
    EXPECT_EQ(CalleeOf(m_server.Next()), "100");
    ProcessPosted();
    EXPECT_TRUE(m_shown.empty()) << "a dial that went out was reported as not placed";

    ASSERT_TRUE(RunCommand("ip link set vl-agent down"));
    DialAndTellWhenNotSent("qlt:callee=200&rec-id=R2");
    ASSERT_TRUE(ProcessUntil([this]() { return !m_shown.empty(); })) << "the agent was not told";
    ProcessPosted();
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0], kDialNotSentText);
    EXPECT_EQ(m_types[0], MB_TYPE_OK);
    // No call was placed: the record id stays the last placed call's.
    EXPECT_EQ(m_link.link.RecId(), "R1");

    // Once the link is back the agent's next try of the same number is a call of its own, and it is the
    // first datagram the server sees after the cut: nothing of the failed dial was kept.
    ASSERT_TRUE(RunCommand("ip link set vl-agent up"));
    ASSERT_TRUE(ProcessUntil([]() {
        return RunCommand(std::string("ip route get ") + kServerAddress + " >/dev/null 2>&1");
    })) << "the route did not come back";
    DialAndTellWhenNotSent("qlt:callee=200&rec-id=R2");
    EXPECT_EQ(CalleeOf(m_server.Next()), "200");
    EXPECT_EQ(m_link.link.RecId(), "R2");
    ProcessPosted();
    EXPECT_EQ(m_shown.size(), 1u);
}

int main(int argc, char** argv)
{
    // Before any thread: the namespaces, then the program's one socket inside the new one.
    g_bNamespaces = geteuid() == 0 && MakeNamespaces();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (g_bNamespaces && !g_callCenterSocket.Open(0)) {
        std::fprintf(stderr, "cannot open the call-centre socket\n");
        return 1;
    }
    SessionInfo.localport = std::to_string(g_callCenterSocket.LocalPort());
    const int result = RUN_ALL_TESTS();
    g_callCenterSocket.Close();
    if (!g_serverNamespace.empty())
        RunCommand("ip netns del " + g_serverNamespace);
    return result;
}
