#include "platform/udpsocket.h"

#include "platform/threads.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

// m_socket holds the SOCKET: socket handles carry 32 significant bits, and INVALID_SOCKET is -1 then.
namespace {

// Bursts of server messages must not overflow the default receive buffer; the system caps the request.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

bool WinsockStarted()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET AsSocket(int value)
{
    return static_cast<SOCKET>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(value)));
}

} // namespace

CUDPSocket::~CUDPSocket()
{
    Close();
}

bool CUDPSocket::Open(int localPort)
{
    if (localPort < 0 || localPort > 65535 || m_socket.load() >= 0 || !WinsockStarted())
        return false;
    const SOCKET fd = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (fd == INVALID_SOCKET)
        return false;
    const int bufferBytes = kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof bufferBytes);
    // Without this, an ICMP "port unreachable" for an earlier send ends the next receive with an error.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(fd, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr, nullptr);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<u_short>(localPort));
    // Another program's socket on the port is never shared.
    BOOL exclusive = TRUE;
    ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::closesocket(fd);
        return false;
    }

    const int value = static_cast<int>(static_cast<LONG_PTR>(fd));
    m_closing = false;
    if (!platform::StartThread(m_receiver, [this, value] { ReceiveLoop(value); })) {
        ::closesocket(fd);
        return false;
    }
    m_socket = value;
    return true;
}

bool CUDPSocket::SendTo(const std::string& ip, int port, const char* data, size_t length)
{
    const int fd = m_socket.load();
    if (fd < 0 || port <= 0 || port > 65535 || (data == nullptr && length > 0) || length > INT_MAX)
        return false;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<u_short>(port));
    if (::inet_pton(AF_INET, ip.c_str(), &destination.sin_addr) != 1)
        return false;
    const int sent = ::sendto(AsSocket(fd), data, static_cast<int>(length), 0,
                              reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    return sent >= 0 && static_cast<size_t>(sent) == length;
}

void CUDPSocket::Close()
{
    const int fd = m_socket.load();
    if (fd < 0 || m_closing.exchange(true))
        return;
    // Unlike on Linux, shutdown does not wake a receive on a datagram socket; closing it does, and the receive
    // thread touches the socket no more once it sees m_closing.
    ::closesocket(AsSocket(fd));
    if (m_receiver.get_id() == std::this_thread::get_id())
        m_receiver.detach();
    else if (m_receiver.joinable())
        m_receiver.join();
    m_socket = -1;
}

int CUDPSocket::LocalPort() const
{
    const int fd = m_socket.load();
    if (fd < 0)
        return 0;
    sockaddr_in local{};
    int size = sizeof local;
    if (::getsockname(AsSocket(fd), reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return 0;
    return ntohs(local.sin_port);
}

void CUDPSocket::OnReceive(const std::string&, int, const std::string&) {}

// Receive thread.
void CUDPSocket::ReceiveLoop(int fd)
{
    while (!m_closing.load()) {
        char buffer[kReceiveBufferSize];
        std::memset(buffer, 0, sizeof buffer);
        sockaddr_in sender{};
        int senderSize = sizeof sender;
        int received =
            ::recvfrom(AsSocket(fd), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (m_closing.load())
            break;
        // A longer datagram fills the buffer and reports WSAEMSGSIZE: it is taken cut, as on Linux.
        if (received < 0 && WSAGetLastError() == WSAEMSGSIZE)
            received = static_cast<int>(sizeof buffer);
        std::string ip = "0.0.0.0";
        int port = 0;
        std::string text;
        if (received >= 0) {
            char address[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address))
                ip = address;
            port = ntohs(sender.sin_port);
            text.assign(buffer, strnlen(buffer, static_cast<size_t>(received)));
        }
        OnReceive(ip, port, text);
    }
}
