#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// An HTTP server on 127.0.0.1 that answers every connection with the same canned bytes: it reads the
// request's header block, writes the answer, ends its side and waits for the client to close. Set it as
// the proxy of every scheme (ProxyEverything), so that a redirect to any host comes back here too.
class CCannedHttpServer
{
public:
    CCannedHttpServer();
    ~CCannedHttpServer();
    CCannedHttpServer(const CCannedHttpServer&) = delete;
    CCannedHttpServer& operator=(const CCannedHttpServer&) = delete;

    int Port() const { return m_port; }
    void SetAnswer(const std::string& answer);
    // Points libcurl's proxy variables at this server for the rest of the process.
    void ProxyEverything() const;

private:
    void Serve();

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::string m_answer;
    std::thread m_thread;
};
