/*
 * Serves fixed bytes over loopback TCP from one background thread, one client at a time. The
 * constructor listens before it starts the thread, and the destructor stops it. The loop copies
 * the answer under the mutex for each client, so a new answer holds for connections accepted after
 * it is set.
 */
#include "tests/fuzz/cannedhttpserver.h"

#include "tests/fuzz/fuzzsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A request's header block is never this long; past it the request is not read further.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

void ReadRequestHead(int fd)
{
    std::string request;
    char buffer[4096];
    // The size is tested before each read, so a head of 65535 bytes still takes up to 4096 more,
    // 69631 at the most.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
}

void WriteAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a client that has gone an error return here, not a SIGPIPE that would
        // end the process.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

void DrainUntilClosed(int fd)
{
    char buffer[4096];
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

} // namespace

CCannedHttpServer::CCannedHttpServer()
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays zero, so the kernel picks a free one, which getsockname reads back below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    Require(m_listener >= 0 && bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(m_listener, 64) == 0 &&
                getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "the canned HTTP server listens on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

CCannedHttpServer::~CCannedHttpServer()
{
    m_stopping = true;
    // Wakes the thread blocked in accept4. The flag is set first so that the failed call ends the
    // loop, and the descriptor is closed only after the join, when the thread no longer uses it.
    shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    close(m_listener);
}

void CCannedHttpServer::SetAnswer(const std::string& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
}

void CCannedHttpServer::ProxyEverything() const
{
    const std::string proxy = "http://127.0.0.1:" + std::to_string(m_port);
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "ftp_proxy"})
        setenv(name, proxy.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
}

void CCannedHttpServer::Serve()
{
    while (!m_stopping) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            answer = m_answer;
        }
        ReadRequestHead(client);
        WriteAll(client, answer);
        // Ending only the sending side marks the end of the answer; closing at once with request
        // bytes unread could reset the connection and lose the answer's tail.
        shutdown(client, SHUT_WR);
        DrainUntilClosed(client);
        close(client);
    }
}
