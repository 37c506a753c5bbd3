#include "platform/singleinstance.h"

#include "platform/threads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

const char kLockName[] = "vlBrowser.lock";
const char kSocketName[] = "vlBrowser.sock";
// A later start asks with kFrontRequest, or with kMessageRequest followed by its message and "\n"; the
// holder answers kForward or kEnding.
const char kFrontRequest = 'F';
const char kMessageRequest = 'M';
const char kForward = 'F';
const char kEnding = 'E';
// How often a start looks again while a holder can be neither reached nor locked out (it is between
// closing its socket and letting go of the lock, or has no socket).
constexpr std::chrono::milliseconds kRetryStep{10};

bool SocketAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is readable or has hung up; false at the deadline.
bool WaitReadable(int fd, Clock::time_point deadline)
{
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, MillisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// The message of a kMessageRequest up to its "\n"; false when it is longer than the bound or does not end
// by the deadline.
bool ReadMessage(int fd, Clock::time_point deadline, std::string& message)
{
    message.clear();
    for (;;) {
        char piece[256];
        if (!WaitReadable(fd, deadline))
            return false;
        const ssize_t got = recv(fd, piece, sizeof piece, 0);
        if (got <= 0)
            return false;
        message.append(piece, static_cast<size_t>(got));
        const size_t end = message.find('\n');
        if (end != std::string::npos) {
            message.resize(end);
            return true;
        }
        if (message.size() > CSingleInstance::kMaxMessage)
            return false;
    }
}

// The lock file, opened only when it is a plain file of this user that has no other name: a link or a
// folder put in its place would let a second copy run on the same data. Empty problem when it is fine.
int OpenLockFile(const std::string& path, std::string& problem)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        const int error = errno;
        problem = error == ELOOP    ? "it is a symbolic link"
                  : error == EISDIR ? "it is a folder"
                                    : "it cannot be opened: " + std::system_category().message(error);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0)
        problem = "it cannot be looked at: " + std::system_category().message(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "it is no plain file";
    else if (info.st_uid != geteuid())
        problem = "it belongs to another user";
    else if (info.st_nlink != 1)
        problem = "it has another name (a hard link)";
    if (problem.empty())
        return fd;
    close(fd);
    return -1;
}

// Whether a copy holds the lock that fd opens: tried without waiting, and let go again at once.
bool LockHeld(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            flock(fd, LOCK_UN);
            return false;
        }
        if (errno != EINTR)
            return errno == EWOULDBLOCK;
    }
}

void DrainEvents(int events)
{
    alignas(inotify_event) char buffer[4096];
    while (read(events, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

CSingleInstance::CSingleInstance(const std::string& folder)
    : m_strLockPath(folder + kLockName), m_strSocketPath(folder + kSocketName)
{
}

CSingleInstance::~CSingleInstance()
{
    Release();
}

CSingleInstance::EOutcome CSingleInstance::Acquire(std::function<bool()> onSecondStart,
                                                   std::chrono::milliseconds endingBound)
{
    if (m_lockFd >= 0)
        return EOutcome::Holder;
    const int fd = OpenLockFile(m_strLockPath, m_strProblem);
    if (fd < 0)
        return EOutcome::Unusable;
    const Clock::time_point deadline = Clock::now() + endingBound;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            m_strProblem = "it cannot be locked: " + std::system_category().message(errno);
            close(fd);
            return EOutcome::Unusable;
        }
        int connection = -1;
        const EAnswer answer = AskHolder(deadline, connection);
        if (answer == EAnswer::Forward || answer == EAnswer::TimedOut) {
            close(fd);
            return answer == EAnswer::Forward ? EOutcome::BroughtForward : EOutcome::NotReached;
        }
        if (answer == EAnswer::Ending) {
            // The holder closes the connection once the lock has gone (or the kernel does, when it ends).
            const bool letGo = WaitReadable(connection, deadline);
            close(connection);
            if (!letGo) {
                close(fd);
                return EOutcome::StillEnding;
            }
            continue;
        }
        if (Clock::now() >= deadline) {
            close(fd);
            return EOutcome::NotReached;
        }
        std::this_thread::sleep_for(kRetryStep);
    }
    m_lockFd = fd;
    m_onSecondStart = std::move(onSecondStart);

    // The lock is ours: a socket file still there belongs to a copy that has ended.
    sockaddr_un address;
    if (!SocketAddress(m_strSocketPath, address))
        return EOutcome::Holder;
    unlink(m_strSocketPath.c_str());
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(m_strSocketPath.c_str(), 0600) != 0 || listen(m_listenFd, 8) != 0 || pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        // Later starts still end (they see the lock); they only cannot bring this copy to the front.
        if (m_listenFd >= 0)
            close(m_listenFd);
        m_listenFd = -1;
        return EOutcome::Holder;
    }
    if (!StartThread(m_listener, [this]() { Listen(); })) {
        // As above: the lock holds, only the way to the front is missing.
        close(m_listenFd);
        m_listenFd = -1;
        unlink(m_strSocketPath.c_str());
    }
    return EOutcome::Holder;
}

CSingleInstance::EAnswer CSingleInstance::AskHolder(Clock::time_point deadline, int& connection) const
{
    sockaddr_un address;
    if (!SocketAddress(m_strSocketPath, address))
        return EAnswer::Gone;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return EAnswer::Gone;
    const std::string request =
        m_strMessage.empty() ? std::string(1, kFrontRequest) : kMessageRequest + m_strMessage + "\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return EAnswer::Gone;
    }
    if (!WaitReadable(fd, deadline)) {
        close(fd);
        return EAnswer::TimedOut;
    }
    char answer = 0;
    const ssize_t got = recv(fd, &answer, 1, 0);
    if (got == 1 && answer == kEnding) {
        connection = fd;
        return EAnswer::Ending;
    }
    close(fd);
    // A connection that the holder closed after reading the request, without an answer, is the way
    // copies before the answer came forward. A reset one was never read: the holder has closed its socket.
    if (got == 1 || got == 0)
        return EAnswer::Forward;
    return EAnswer::Gone;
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
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
        char request = 0;
        std::string message;
        if (!WaitReadable(client, deadline) || recv(client, &request, 1, 0) != 1 ||
            (request != kFrontRequest && request != kMessageRequest) ||
            (request == kMessageRequest && !ReadMessage(client, deadline, message))) {
            close(client);
            continue;
        }
        if (!message.empty() && m_onMessage)
            m_onMessage(message);
        const bool goesOn = !m_onSecondStart || m_onSecondStart();
        const char answer = goesOn ? kForward : kEnding;
        if (send(client, &answer, 1, MSG_NOSIGNAL) == 1 && !goesOn)
            m_waitingStarts.push_back(client);
        else
            close(client);
    }
}

void CSingleInstance::SetMessageForHolder(const std::string& message)
{
    m_strMessage = message.size() <= kMaxMessage && message.find('\n') == std::string::npos ? message : "";
}

void CSingleInstance::SetOnMessage(std::function<void(const std::string&)> onMessage)
{
    m_onMessage = std::move(onMessage);
}

void CSingleInstance::Release()
{
    if (m_lockFd < 0)
        return;
    if (m_listener.joinable()) {
        const char stop = 0;
        (void)!write(m_stopPipe[1], &stop, 1);
        m_listener.join();
    }
    // The socket goes while the lock is still held, so that it is never a later holder's socket that goes.
    if (m_listenFd >= 0) {
        unlink(m_strSocketPath.c_str());
        close(m_listenFd);
        m_listenFd = -1;
    }
    for (int& fd : m_stopPipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    // Closing the file lets go of the lock; only then are the waiting starts told, by the end of their
    // connections.
    close(m_lockFd);
    m_lockFd = -1;
    for (const int fd : m_waitingStarts)
        close(fd);
    m_waitingStarts.clear();
}

bool WaitUntilOneCopyLockFree(const std::string& folder, std::chrono::milliseconds bound)
{
    const std::string path = folder + kLockName;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return true;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return true;
    }
    // The holder's last close of the lock file is a close event, so the wait sleeps until one comes. The
    // kernel reports that close just before it lets go of the lock: from the first such event on, the lock
    // is looked at again every few milliseconds until it has gone. Without inotify, it is looked at so
    // from the start. The watch comes before the first look, so that a close between the two is not missed.
    int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events >= 0 && inotify_add_watch(events, path.c_str(), IN_CLOSE | IN_DONT_FOLLOW) < 0) {
        close(events);
        events = -1;
    }
    const Clock::time_point deadline = Clock::now() + bound;
    bool closed = events < 0;
    bool held = LockHeld(fd);
    while (held && Clock::now() < deadline) {
        if (closed) {
            std::this_thread::sleep_for(std::min<Clock::duration>(kRetryStep, deadline - Clock::now()));
        } else {
            // An event, the bound, or a wait that failed: from here on the lock is looked at in steps.
            if (WaitReadable(events, deadline))
                DrainEvents(events);
            closed = true;
        }
        held = LockHeld(fd);
    }
    if (events >= 0)
        close(events);
    close(fd);
    return !held;
}

} // namespace platform
