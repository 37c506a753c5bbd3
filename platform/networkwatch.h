#pragma once

#include "platform/windowmessages.h"

#include <memory>

namespace platform {

// What a network-watch message says (its wParam).
enum class NetworkEvent : std::uintptr_t
{
    LinkDown = 0, // no interface with an IPv4 address is up any more
    LinkUp = 1,   // an interface with an IPv4 address is up again, after none was
    Resumed = 2,  // the machine woke from sleep, or the program ran again after being held
};

// Watches the machine's links (netlink route messages) and its sleeps (logind's PrepareForSleep on the
// system bus; where that is missing or silent, a tick whose boot-time clock jumped far beyond its period),
// writes each change to the operations log and posts message with the NetworkEvent as wParam to window.
// A missing bus or logind is no error. On the thread that starts it, which runs a Qt event loop.
class CNetworkWatch
{
public:
    CNetworkWatch();
    ~CNetworkWatch();
    CNetworkWatch(const CNetworkWatch&) = delete;
    CNetworkWatch& operator=(const CNetworkWatch&) = delete;

    // False when the link watch could not start (no netlink socket); the sleep watch runs all the same.
    bool Start(WindowHandle window, unsigned message);
    void Stop();

    // Whether an interface with an IPv4 address other than the loopback is up now.
    static bool HasLink();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
