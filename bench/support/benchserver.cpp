/*
 * The constructor sets up optional TLS and a loopback listener, then starts one thread that
 * accepts connections and hands each to a detached thread of its own. That thread reads a request,
 * looks its path up in the fixed routes and writes the answer, repeating until either side ends
 * the connection. The routes and the TLS context are shared without a lock because they stay
 * unchanged while threads run; the list of open descriptors is guarded by m_lock. Detached threads
 * cannot be joined, so the destructor waits for that list to become empty before it frees what
 * they use.
 */
#include "bench/support/benchserver.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One connection's reads and writes, plain or through TLS.
class CConnection
{
public:
    // Without a context m_ssl stays null, and each method then falls back to the plain socket. The
    // descriptor is borrowed: Serve closes it after this object is gone.
    CConnection(int fd, SSL_CTX* tls) : m_fd(fd), m_ssl(tls ? SSL_new(tls) : nullptr)
    {
        if (m_ssl)
            SSL_set_fd(m_ssl, fd);
    }
    ~CConnection()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // The TLS handshake runs here, on the connection's own thread, so a slow client does not hold
    // up AcceptLoop.
    bool Open() { return !m_ssl || SSL_accept(m_ssl) == 1; }
    long Read(char* buffer, size_t size)
    {
        return m_ssl ? SSL_read(m_ssl, buffer, static_cast<int>(size)) : ::recv(m_fd, buffer, size, 0);
    }
    bool Write(const char* data, size_t size)
    {
        // A send may take only part of the data, so the loop advances by what was taken until
        // nothing is left.
        while (size > 0) {
            const long n =
                m_ssl ? SSL_write(m_ssl, data, static_cast<int>(size)) : ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl;
};

// The value of a header line of the request head, or empty.
std::string HeaderValue(const std::string& head, const char* name)
{
    // The search starts at the first line break, which skips the request line. The head must keep
    // its final line break, or the last header's value would have no end to find.
    size_t at = 0;
    const size_t length = std::char_traits<char>::length(name);
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (strncasecmp(head.c_str() + at, name, length) == 0 && head.compare(at + length, 1, ":") == 0) {
            size_t value = at + length + 1;
            while (value < head.size() && head[value] == ' ')
                ++value;
            return head.substr(value, head.find("\r\n", value) - value);
        }
    }
    return std::string();
}

bool RunTool(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

CBenchServer::CBenchServer(std::map<std::string, SBenchRoute> routes, const std::string& certFile,
                           const std::string& keyFile)
    : m_routes(std::move(routes))
{
    // Plain sends pass MSG_NOSIGNAL, but SSL_write has no such flag and depends on this
    // process-wide setting.
    std::signal(SIGPIPE, SIG_IGN);
    if (!certFile.empty()) {
        m_tls = SSL_CTX_new(TLS_server_method());
        // Returning early leaves m_port at 0, so Ready() is false, and no thread has started for
        // the destructor to join.
        if (!m_tls || SSL_CTX_use_certificate_chain_file(m_tls, certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_tls, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        static const unsigned char kContext[] = "bench";
        SSL_CTX_set_session_id_context(m_tls, kContext, sizeof kContext - 1);
    }
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system pick a free one; getsockname then writes the chosen number
    // back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 64) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

CBenchServer::~CBenchServer()
{
    m_stopping = true;
    // Shutting the listener down wakes a blocked accept. The descriptor is closed only after the
    // join, so the loop never uses a reused number.
    if (m_listener >= 0)
        shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        // With the acceptor joined, no connection can be added any more. Shutdown ends blocked
        // reads and writes, and the wait releases the lock so that each thread can remove its
        // entry.
        std::unique_lock<std::mutex> hold(m_lock);
        for (const int fd : m_connections)
            shutdown(fd, SHUT_RDWR);
        m_connectionEnded.wait(hold, [this] { return m_connections.empty(); });
    }
    if (m_listener >= 0)
        close(m_listener);
    SSL_CTX_free(m_tls);
}

void CBenchServer::AcceptLoop()
{
    while (!m_stopping) {
        const int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        ++m_accepted;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The descriptor is listed before its thread starts, so Serve always finds an entry to
        // remove.
        const std::lock_guard<std::mutex> hold(m_lock);
        m_connections.push_back(fd);
        std::thread([this, fd] { Serve(fd); }).detach();
    }
}

void CBenchServer::Serve(int fd)
{
    {
        // The inner scope destroys the connection before the descriptor is closed, since
        // SSL_shutdown may still write to it.
        CConnection connection(fd, m_tls);
        std::string pending;
        char buffer[16384];
        bool open = connection.Open();
        while (open) {
            size_t headEnd;
            while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
                const long n = connection.Read(buffer, sizeof buffer);
                if (n <= 0)
                    break;
                pending.append(buffer, static_cast<size_t>(n));
            }
            if (headEnd == std::string::npos)
                break;
            const std::string head = pending.substr(0, headEnd + 2);
            // A missing header gives an empty string, which strtoul turns into 0, meaning no body.
            const size_t bodyLength = std::strtoul(HeaderValue(head, "Content-Length").c_str(), nullptr, 10);
            while (pending.size() < headEnd + 4 + bodyLength) {
                const long n = connection.Read(buffer, sizeof buffer);
                if (n <= 0)
                    break;
                pending.append(buffer, static_cast<size_t>(n));
            }
            if (pending.size() < headEnd + 4 + bodyLength)
                break;
            // Only this request is dropped; bytes of a following one that arrived with it stay for
            // the next round. With headEnd 36 and a 5-byte body, 45 bytes go.
            pending.erase(0, headEnd + 4 + bodyLength);

            // For "GET /a?x=1 HTTP/1.1" pathStart is 4, the target is "/a?x=1" and the route
            // looked up is "/a".
            const size_t pathStart = head.find(' ') + 1;
            const std::string target = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
            const auto route = m_routes.find(target.substr(0, target.find('?')));
            const bool found = route != m_routes.end();
            const SBenchRoute answer = found ? route->second : SBenchRoute{"no route", 0, false};
            const long long length =
                answer.patternBytes > 0 ? answer.patternBytes : static_cast<long long>(answer.body.size());
            const bool closeAfter = answer.close || strcasecmp(HeaderValue(head, "Connection").c_str(), "close") == 0;
            const std::string status = found ? "200 OK" : "404 Not Found";
            const std::string header = "HTTP/1.1 " + status +
                                       "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) +
                                       (closeAfter ? "\r\nConnection: close" : "") + "\r\n\r\n";
            if (answer.patternBytes > 0) {
                open = connection.Write(header.data(), header.size());
                std::string block(65536, '\0');
                // The block length is a multiple of 256, so the byte pattern runs on unbroken from
                // one block to the next.
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<char>(i & 0xff);
                // For 100000 bytes it writes 65536, then 34464; left then falls below zero and
                // ends the loop.
                for (long long left = length; open && left > 0; left -= static_cast<long long>(block.size()))
                    open = connection.Write(block.data(), static_cast<size_t>(std::min<long long>(left, block.size())));
            } else {
                // Header and body go out in one write, so that a small answer is not split in two
                // with TCP_NODELAY set.
                open = connection.Write((header + answer.body).data(), header.size() + answer.body.size());
            }
            open = open && !closeAfter;
        }
    }
    ERR_clear_error();
    const std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (*it == fd) {
            m_connections.erase(it);
            break;
        }
    }
    close(fd); // under the lock: the number is not shut down by the destructor once another file has it
    // Notifying under the lock keeps the destructor from finishing its wait, and destroying the
    // condition variable, during this call.
    m_connectionEnded.notify_all();
}

bool MakeBenchCertificates(const std::string& dir)
{
    // The keys are left unencrypted so that the server can load them without a passphrase.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    {
        // The scope closes the file, so its text is on disk before the last command reads it.
        std::ofstream ext(dir + "/server.ext");
        ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    }
    return RunTool("openssl req -x509 " + ec + " -keyout '" + dir + "/ca.key' -out '" + dir +
                   "/ca.pem' -days 2 -subj '/CN=Bench CA' -addext basicConstraints=critical,CA:TRUE -addext "
                   "keyUsage=critical,keyCertSign,cRLSign") &&
           RunTool("openssl req " + ec + " -keyout '" + dir + "/server.key' -out '" + dir +
                   "/server.csr' -subj /CN=127.0.0.1") &&
           RunTool("openssl x509 -req -in '" + dir + "/server.csr' -CA '" + dir + "/ca.pem' -CAkey '" + dir +
                   "/ca.key' -CAcreateserial -out '" + dir + "/server.pem' -days 2 -extfile '" + dir + "/server.ext'");
}
