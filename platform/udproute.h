#pragma once

#include <string>

namespace platform {

// Whether this machine has a route for a datagram to an IPv4 address and port, asked of the system
// without sending anything (a UDP server says nothing to a stranger, so no answer proves more). Empty
// when it has, else the reason in words.
std::string UdpRouteProblem(const std::string& ipv4, int port);

} // namespace platform
