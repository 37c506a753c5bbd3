#include "platform/udproute.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The system's words for an error number (the GNU strerror_r, which is thread-safe).
std::string ErrorWords(int error)
{
    char buffer[128];
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace

namespace platform {

std::string UdpRouteProblem(const std::string& ipv4, int port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    if (inet_pton(AF_INET, ipv4.c_str(), &peer.sin_addr) != 1)
        return "not an IPv4 address";
    if (port < 1 || port > 65535)
        return "not a port";
    peer.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ErrorWords(errno);
    // Connecting a UDP socket only picks the route and the local address.
    const bool routed = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    const int error = errno;
    close(fd);
    return routed ? std::string() : ErrorWords(error);
}

} // namespace platform
