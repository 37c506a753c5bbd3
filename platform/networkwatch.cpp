/*
 * Turns netlink messages, logind's sleep signal and a periodic clock check into NetworkEvent
 * messages posted to one window. A netlink message serves only as a hint: the interfaces are read
 * afresh and compared with the last known state, so just the changes between up and down are
 * posted. The two sleep sources share a flag that keeps the tick from repeating a wake logind has
 * already reported. Start creates the Qt object that owns the socket, notifier and timer, and Stop
 * destroys it.
 */
#include "platform/networkwatch.h"

#include "base/oplog.h"
#include "base/timing.h"

#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace platform {

namespace {

// The first interface with an IPv4 address that is up, as "name address"; empty when there is none.
std::wstring UpInterface()
{
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return std::wstring();
    std::wstring found;
    for (const ifaddrs* entry = all; entry && found.empty(); entry = entry->ifa_next) {
        // getifaddrs lists an interface once per address and may give a null address, which must
        // be ruled out before its family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        // Both flags are needed: an interface with its cable pulled can stay IFF_UP and keep its
        // address while IFF_RUNNING is gone.
        if ((entry->ifa_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING))
            continue;
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, address, sizeof address);
        found = std::wstring(entry->ifa_name, entry->ifa_name + std::char_traits<char>::length(entry->ifa_name)) +
                L" " + std::wstring(address, address + std::char_traits<char>::length(address));
    }
    freeifaddrs(all);
    return found;
}

// CLOCK_BOOTTIME goes on counting during suspend, unlike CLOCK_MONOTONIC, and setting the wall
// clock does not move it, so a sleep shows up as a gap between two readings.
std::chrono::milliseconds BootClock()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace

// The Qt side of the watch: the netlink notifier, the tick and logind's signal (a slot by name).
class CNetworkWatchObject : public QObject
{
    Q_OBJECT
public:
    CNetworkWatchObject(WindowHandle window, unsigned message) : m_window(window), m_message(message) {}
    ~CNetworkWatchObject() override
    {
        if (m_netlink >= 0)
            ::close(m_netlink);
    }

    bool StartLinks()
    {
        // Non-blocking, because OnLinkMessages reads until nothing is left and would otherwise
        // hang the event loop on its last recv.
        m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_netlink < 0)
            return false;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        if (::bind(m_netlink, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(m_netlink);
            // Keeps the destructor from closing the descriptor a second time.
            m_netlink = -1;
            return false;
        }
        // Read after bind: a change that happens meanwhile is queued on the socket and compared
        // later, not lost.
        m_bUp = !UpInterface().empty();
        auto* notifier = new QSocketNotifier(m_netlink, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this]() { OnLinkMessages(); });
        return true;
    }

    void StartSleeps()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            // The connection is made by slot name and signature, so renaming OnPrepareForSleep or
            // changing its argument breaks it at run time, not when compiling.
            bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                        SLOT(OnPrepareForSleep(bool)));
        }
        // Set before the timer starts, so that the first gap is measured from here and not from
        // zero, which would look like a long sleep.
        m_lastTick = BootClock();
        auto* tick = new QTimer(this);
        connect(tick, &QTimer::timeout, this, [this]() { OnTick(); });
        tick->start(static_cast<int>(timing::Periods().wakeCheckPeriod.count()));
    }

public slots:
    // logind sends the signal twice for a sleep: true before it and false after the wake.
    void OnPrepareForSleep(bool starting)
    {
        if (starting) {
            OpLog(L"the machine goes to sleep");
            return;
        }
        OpLog(L"the machine woke from sleep");
        m_bWokenSinceTick = true;
        Post(NetworkEvent::Resumed);
    }

private:
    void OnLinkMessages()
    {
        char buffer[8192];
        // The contents are dropped; emptying the queue matters because the notifier fires again as
        // long as data is waiting.
        while (::recv(m_netlink, buffer, sizeof buffer, 0) > 0) {
        }
        const std::wstring up = UpInterface();
        // Equal sides mean no change: with m_bUp true and an address found, both are false. A move
        // from one interface to another while up thus posts nothing.
        if (up.empty() == !m_bUp)
            return;
        m_bUp = !up.empty();
        if (m_bUp)
            OpLog(L"the network is up again: %s", up);
        else
            OpLog(L"the network went down: no interface with an IPv4 address is up");
        Post(m_bUp ? NetworkEvent::LinkUp : NetworkEvent::LinkDown);
    }

    // A tick that comes far later than its period: the machine slept (logind said so, or could not) or the
    // program was held (stopped, a frozen session).
    void OnTick()
    {
        const auto now = BootClock();
        const auto gap = now - m_lastTick;
        m_lastTick = now;
        const timing::SPeriods periods = timing::Periods();
        const bool woken = m_bWokenSinceTick;
        // Cleared on every tick, so a wake reported by logind silences only the next tick and a
        // later jump still counts.
        m_bWokenSinceTick = false;
        // The gap must reach period plus jump: were these 10 s and 20 s, 29 s would pass as a late
        // timer and 30 s would be reported.
        if (gap < periods.wakeCheckPeriod + periods.wakeJump || woken)
            return;
        OpLog(L"the program runs again after %d s asleep or held", static_cast<int>(gap.count() / 1000));
        Post(NetworkEvent::Resumed);
    }

    void Post(NetworkEvent event) { PostMessage(m_window, m_message, static_cast<std::uintptr_t>(event), 0); }

    const WindowHandle m_window;
    const unsigned m_message;
    int m_netlink = -1;
    bool m_bUp = false;
    bool m_bWokenSinceTick = false;
    std::chrono::milliseconds m_lastTick{0};
};

struct CNetworkWatch::State
{
    std::unique_ptr<CNetworkWatchObject> object;
};

CNetworkWatch::CNetworkWatch() : m_state(std::make_unique<State>()) {}

// Defined here because unique_ptr needs the complete State to delete it.
CNetworkWatch::~CNetworkWatch() = default;

bool CNetworkWatch::Start(WindowHandle window, unsigned message)
{
    m_state->object = std::make_unique<CNetworkWatchObject>(window, message);
    // Comes before StartLinks so that the sleep watch runs even when the netlink socket fails.
    m_state->object->StartSleeps();
    return m_state->object->StartLinks();
}

void CNetworkWatch::Stop()
{
    m_state->object.reset();
}

bool CNetworkWatch::HasLink()
{
    return !UpInterface().empty();
}

} // namespace platform

#include "networkwatch.moc"
