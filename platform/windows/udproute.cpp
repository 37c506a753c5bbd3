/*
 * Asks the system for a route to an IPv4 address and port by connecting a UDP socket to it; an
 * empty result means one was found, other text says what failed.
 */
#include "platform/udproute.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// The system's words for a Winsock error.
std::string ErrorWords(int error)
{
    char buffer[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(error), 0, buffer, sizeof buffer, nullptr);
    std::string words(buffer, length);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    // FormatMessageA returns length 0 when it has no text or the text does not fit the buffer; the
    // number stands in then.
    return words.empty() ? "error " + std::to_string(error) : words;
}

} // namespace

namespace platform {

std::string UdpRouteProblem(const std::string& ipv4, int port)
{
    // Runs once per process, so a failed start is reported again by every later call.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return "Winsock could not be started";
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    if (inet_pton(AF_INET, ipv4.c_str(), &destination.sin_addr) != 1)
        return "not an IPv4 address";
    // Checked before the cast to 16 bits, which would turn 65537 into port 1.
    if (port < 1 || port > 65535)
        return "not a port";
    destination.sin_port = htons(static_cast<u_short>(port));
    const SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == INVALID_SOCKET)
        return ErrorWords(WSAGetLastError());
    // Connecting a datagram socket only picks the route; nothing is sent.
    std::string problem;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0)
        problem = ErrorWords(WSAGetLastError());
    // Closed only after the error is read, as closesocket may replace it.
    closesocket(probe);
    return problem;
}

} // namespace platform
