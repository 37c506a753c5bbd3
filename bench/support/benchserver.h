#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

// What the server answers for one path: a body given whole, or that many bytes of a pattern, streamed (a
// package of hundreds of megabytes); closing the connection after the answer when close is set.
struct SBenchRoute
{
    std::string body;
    long long patternBytes = 0;
    bool close = false;
};

// An HTTP/1.1 server on 127.0.0.1, in C++ so that it answers in microseconds and a figure measures the
// client that talks to it, not the server: fixed answers by path (404 otherwise), keep-alive, and with a
// certificate HTTPS with the TLS library's default session resumption. One thread per connection; the
// destructor ends every connection and waits for their threads. SIGPIPE is ignored from the first server
// on: a client that goes away ends its connection, not the benchmark.
class CBenchServer
{
public:
    // certFile and keyFile (PEM) make it speak HTTPS.
    explicit CBenchServer(std::map<std::string, SBenchRoute> routes, const std::string& certFile = std::string(),
                          const std::string& keyFile = std::string());
    ~CBenchServer();
    CBenchServer(const CBenchServer&) = delete;
    CBenchServer& operator=(const CBenchServer&) = delete;

    bool Ready() const { return m_port > 0; }
    int Port() const { return m_port; }
    // Connections accepted so far.
    int Accepted() const { return m_accepted; }

private:
    void AcceptLoop();
    void Serve(int fd);

    const std::map<std::string, SBenchRoute> m_routes;
    ssl_ctx_st* m_tls = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock; // m_connections
    std::condition_variable m_connectionEnded;
    std::vector<int> m_connections; // those whose thread still runs
    std::thread m_acceptor;
};

// A CA and a server certificate for 127.0.0.1 issued by it (EC P-256, as the test peers make them), made
// with the openssl tool in dir: dir/ca.pem, dir/server.pem, dir/server.key. False when the tool failed.
bool MakeBenchCertificates(const std::string& dir);
