#include "platform/singleinstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

const char kLockName[] = "vlBrowser.lock";
const char kSocketName[] = "vlBrowser.sock";
const char kFrontRequest = 'F';

bool SocketAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

CSingleInstance::CSingleInstance(const std::string& folder)
    : m_strLockPath(folder + kLockName), m_strSocketPath(folder + kSocketName)
{
}

CSingleInstance::~CSingleInstance()
{
    if (m_listener.joinable()) {
        const char stop = 0;
        (void)!write(m_stopPipe[1], &stop, 1);
        m_listener.join();
    }
    for (int fd : {m_listenFd, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            close(fd);
    if (m_listenFd >= 0)
        unlink(m_strSocketPath.c_str());
    // Closing the file lets go of the lock.
    if (m_lockFd >= 0)
        close(m_lockFd);
}

bool CSingleInstance::Acquire(std::function<void()> onSecondStart)
{
    if (m_lockFd >= 0)
        return true;
    const int fd = open(m_strLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Without a lock file there is no way to know: this copy runs, as it did before the lock existed.
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno != EWOULDBLOCK;
    }
    m_lockFd = fd;
    m_onSecondStart = std::move(onSecondStart);

    // The lock is ours: a socket file still there belongs to a copy that has ended.
    sockaddr_un address;
    if (!SocketAddress(m_strSocketPath, address))
        return true;
    unlink(m_strSocketPath.c_str());
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(m_strSocketPath.c_str(), 0600) != 0 || listen(m_listenFd, 4) != 0 || pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        // Later starts still end (they see the lock); they only cannot bring this copy to the front.
        if (m_listenFd >= 0)
            close(m_listenFd);
        m_listenFd = -1;
        return true;
    }
    m_listener = std::thread([this]() { Listen(); });
    return true;
}

void CSingleInstance::Listen()
{
    for (;;) {
        pollfd waits[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents)
            return;
        const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Only a process of this user can reach the socket (owner-only, in the user's folder).
        char request = 0;
        pollfd readable{client, POLLIN, 0};
        if (poll(&readable, 1, 1000) > 0 && read(client, &request, 1) == 1 && request == kFrontRequest &&
            m_onSecondStart)
            m_onSecondStart();
        close(client);
    }
}

bool CSingleInstance::AskRunningCopy() const
{
    sockaddr_un address;
    if (!SocketAddress(m_strSocketPath, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool sent =
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && write(fd, &kFrontRequest, 1) == 1;
    close(fd);
    return sent;
}

} // namespace platform
