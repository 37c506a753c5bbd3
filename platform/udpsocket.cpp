#include "platform/udpsocket.h"

#include "platform/threads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Bursts of server messages must not overflow the default receive buffer (about 166 datagrams on
// loopback); the system caps the request at its own maximum.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

} // namespace

CUDPSocket::~CUDPSocket()
{
    Close();
}

bool CUDPSocket::Open(int localPort)
{
    if (localPort < 0 || localPort > 65535 || m_socket.load() >= 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return false;
    const int bufferBytes = kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(localPort));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }

    m_closing = false;
    if (!platform::StartThread(m_receiver, [this, fd] { ReceiveLoop(fd); })) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    return true;
}

bool CUDPSocket::SendTo(const std::string& ip, int port, const char* data, size_t length)
{
    const int fd = m_socket.load();
    if (fd < 0 || port <= 0 || port > 65535 || (data == nullptr && length > 0))
        return false;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, ip.c_str(), &destination.sin_addr) != 1)
        return false;
    const ssize_t sent =
        ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    return sent >= 0 && static_cast<size_t>(sent) == length;
}

void CUDPSocket::Close()
{
    const int fd = m_socket.load();
    if (fd < 0 || m_closing.exchange(true))
        return;
    // shutdown wakes a receive blocked on this socket; closing the descriptor alone would not.
    ::shutdown(fd, SHUT_RDWR);
    if (m_receiver.get_id() == std::this_thread::get_id())
        m_receiver.detach();
    else if (m_receiver.joinable())
        m_receiver.join();
    m_socket = -1;
    // The receive thread has left (or is this thread, about to leave): nobody uses the descriptor now.
    ::close(fd);
}

int CUDPSocket::LocalPort() const
{
    const int fd = m_socket.load();
    if (fd < 0)
        return 0;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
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
        socklen_t senderSize = sizeof sender;
        const ssize_t received =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (m_closing.load())
            break;
        std::string ip = "0.0.0.0";
        int port = 0;
        std::string text;
        if (received >= 0) {
            char address[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address))
                ip = address;
            port = ntohs(sender.sin_port);
            // A longer datagram arrives cut to the buffer; the text ends at its first zero byte.
            text.assign(buffer, strnlen(buffer, static_cast<size_t>(received)));
        }
        OnReceive(ip, port, text);
    }
}
