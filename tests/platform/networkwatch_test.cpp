// The network watch in a network namespace of the test's own: a veth pair whose one end is cut with
// `ip link set ... down` and brought back, and a hold of the whole process (SIGSTOP, then SIGCONT) that
// stands in for a sleep.

#include "platform/networkwatch.h"

#include "base/oplog.h"
#include "base/timing.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr unsigned kMessage = 7001;
bool g_bNamespace = false;
// A bus of the test's own in place of the system bus, for a stand-in of logind; empty without one.
std::string g_busAddress;
int g_busPid = 0;

// Starts dbus-daemon with the session bus's rules; the system bus of this process is that bus from here on.
void StartTestBus()
{
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!out)
        return;
    char line[512] = {};
    if (fgets(line, sizeof line, out))
        g_busAddress = std::string(line).substr(0, std::string(line).find('\n'));
    if (fgets(line, sizeof line, out))
        g_busPid = std::atoi(line);
    pclose(out);
    if (!g_busAddress.empty())
        setenv("DBUS_SYSTEM_BUS_ADDRESS", g_busAddress.c_str(), 1);
}

bool RunCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

bool ProcessUntil(const std::function<bool()>& done, int milliseconds = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class EventWindow : public platform::MessageReceiver
{
public:
    EventWindow() : m_handle(platform::RegisterWindow(this)) {}
    ~EventWindow() override { platform::UnregisterWindow(m_handle); }
    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        if (message == kMessage)
            events.push_back(static_cast<platform::NetworkEvent>(wParam));
        return 0;
    }
    platform::WindowHandle Handle() const { return m_handle; }

    std::vector<platform::NetworkEvent> events;

private:
    platform::WindowHandle m_handle;
};

class NetworkWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_bNamespace)
            GTEST_SKIP() << "a network namespace needs root and the ip tool";
        SetOpLogWriter([this](const std::string&, const std::string& line) {
            std::lock_guard<std::mutex> hold(m_linesLock);
            m_lines.push_back(line);
        });
    }
    void TearDown() override
    {
        m_watch.Stop();
        SetOpLogWriter(nullptr);
        RunCommand("ip link set vl-a up");
    }

    bool Logged(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_linesLock);
        for (const std::string& line : m_lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::mutex m_linesLock;
    std::vector<std::string> m_lines;
    EventWindow m_window;
    platform::CNetworkWatch m_watch;
};

} // namespace

TEST_F(NetworkWatchTest, LinkCutAndReturnArePostedOnceEachAndLogged)
{
    ASSERT_TRUE(m_watch.Start(m_window.Handle(), kMessage));
    EXPECT_TRUE(platform::CNetworkWatch::HasLink());
    ASSERT_TRUE(RunCommand("ip link set vl-a down"));
    ASSERT_TRUE(ProcessUntil([this]() { return !m_window.events.empty(); }));
    EXPECT_FALSE(platform::CNetworkWatch::HasLink());
    ASSERT_TRUE(RunCommand("ip link set vl-a up"));
    ASSERT_TRUE(ProcessUntil([this]() { return m_window.events.size() >= 2; }));
    EXPECT_EQ(m_window.events,
              (std::vector<platform::NetworkEvent>{platform::NetworkEvent::LinkDown, platform::NetworkEvent::LinkUp}));
    EXPECT_TRUE(Logged("the network went down: no interface with an IPv4 address is up"));
    EXPECT_TRUE(Logged("the network is up again: vl-")) << "names the interface and its address";

    // An address change that leaves the link up is no event of its own.
    ASSERT_TRUE(RunCommand("ip addr add 10.23.1.3/24 dev vl-a"));
    ASSERT_TRUE(RunCommand("ip link set vl-a down"));
    ASSERT_TRUE(ProcessUntil([this]() { return m_window.events.size() >= 3; }));
    EXPECT_EQ(m_window.events.size(), 3u);
    EXPECT_EQ(m_window.events.back(), platform::NetworkEvent::LinkDown);
}

TEST_F(NetworkWatchTest, AProgramHeldFarLongerThanTheTickIsPostedAsAWake)
{
    timing::SPeriods periods;
    periods.wakeCheckPeriod = timing::Milliseconds(100);
    periods.wakeJump = timing::Milliseconds(1500);
    timing::CTestTimings timings(periods);
    ASSERT_TRUE(m_watch.Start(m_window.Handle(), kMessage));
    // Held for twice the jump: a helper stops this process and lets it go on, as a sleep would.
    ASSERT_TRUE(RunCommand("(kill -STOP " + std::to_string(getpid()) + "; sleep 3; kill -CONT " +
                           std::to_string(getpid()) + ") >/dev/null 2>&1 &"));
    ASSERT_TRUE(ProcessUntil([this]() { return !m_window.events.empty(); }, 30000));
    EXPECT_EQ(m_window.events, std::vector<platform::NetworkEvent>{platform::NetworkEvent::Resumed});
    EXPECT_TRUE(Logged("the program runs again after "));
}

// logind's PrepareForSleep: going to sleep is logged only, the wake is logged and posted.
TEST_F(NetworkWatchTest, LogindsWakeIsLoggedAndPosted)
{
    if (g_busAddress.empty())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection logind = QDBusConnection::connectToBus(QString::fromStdString(g_busAddress), "logind");
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    const auto prepareForSleep = [&](bool starting) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << starting;
        ASSERT_TRUE(logind.send(signal));
    };
    ASSERT_TRUE(m_watch.Start(m_window.Handle(), kMessage));
    // The watch hears logind from the moment its match is in place: until then a sleep is told again.
    ASSERT_TRUE(ProcessUntil([&]() {
        prepareForSleep(true);
        return ProcessUntil([this]() { return Logged("the machine goes to sleep"); }, 200);
    }));
    EXPECT_TRUE(m_window.events.empty());
    prepareForSleep(false);
    ASSERT_TRUE(ProcessUntil([this]() { return !m_window.events.empty(); }));
    EXPECT_EQ(m_window.events, std::vector<platform::NetworkEvent>{platform::NetworkEvent::Resumed});
    EXPECT_TRUE(Logged("the machine woke from sleep"));
}

int main(int argc, char** argv)
{
    // Before any thread: the namespace with one link, vl-a, whose other end stays up.
    g_bNamespace = geteuid() == 0 && unshare(CLONE_NEWNET) == 0 &&
                   RunCommand("ip link set lo up && ip link add vl-a type veth peer name vl-b && "
                              "ip addr add 10.23.1.1/24 dev vl-a && ip addr add 10.23.1.2/24 dev vl-b && "
                              "ip link set vl-b up && ip link set vl-a up");
    StartTestBus();
    platform::CMessageLoop loop(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (g_busPid > 0)
        kill(g_busPid, SIGTERM);
    return result;
}
