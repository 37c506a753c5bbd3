#pragma once

// Errors in net/: a transfer returns libcurl's code (0 for success) and the HTTP status apart; the exchanges
// above it turn both into the result a window shows, posted to it as a window message. Nothing throws.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Receives a copy of the cookie text that a transfer captured (one cookie-file line per cookie).
using CookieCallback = std::function<void(std::string cookies)>;
// Receives the downloader's tag, its context and the whole percent reached.
using ProgressCallback = std::function<void(const std::string& tag, std::int64_t context, std::int32_t percent)>;

// Process-wide TLS set-up, called right after curl_global_init(CURL_GLOBAL_ALL) and released right
// before curl_global_cleanup(), when no transfer runs. OpenSSL 3 locks its own shared state, so there is
// no locking callback to install; the pair starts and ends the connections and TLS sessions that the
// handles of every thread share (net/connectionshare.h). False when there are none: requests then make
// connections and full handshakes of their own.
bool InitOpenSslLocks();
void ReleaseOpenSslLocks();

// Whether the URL's scheme is https, compared without regard to case.
bool IsHttpsUrl(const std::string& url);

// The most an in-memory answer may hold, body and header block each, counted after decompression. An
// answer beyond it is a failed transfer (CURLE_FILESIZE_EXCEEDED), however small it was on the wire.
constexpr size_t kMaxAnswerBytes = 8 * 1024 * 1024;

// One HTTP request sequence on libcurl's easy interface, used by one thread. Every Perform uses a fresh
// handle, HTTP/1.1, 5-second connect and total limits, and goes out on the open connection of an earlier
// request to the same host when there is one. HTTPS always verifies the peer and its host name, on every
// new connection, against the system's trust store plus the PEM bundle of the ca_file setting, which is
// loaded once per process and shared by every handle, and resumes the TLS sessions of earlier handles
// to the same host.
class NetworkClient
{
public:
    void SetUrl(const std::string& url) { m_strUrl = url; }
    // A non-empty body makes the request a form POST; an empty one a GET.
    void SetPostFields(const std::string& fields) { m_strPostFields = fields; }
    // A non-empty UTF-8 path turns the cookie engine on: the cookie lines are loaded into each transfer
    // and the cookies the server set are written to this file (replacing it).
    void SetCookieFile(const std::string& utf8Path) { m_strCookieFile = utf8Path; }
    // Cookie-file lines separated by "\n"; empty pieces are skipped.
    void SetCookieLines(const std::string& lines) { m_strCookieLines = lines; }
    void SetCookieCallback(CookieCallback callback) { m_cookieCallback = std::move(callback); }

    // 0 on success (any HTTP status), libcurl's code on a failed transfer (CURLE_FILESIZE_EXCEEDED for an
    // answer past kMaxAnswerBytes, which leaves body and header empty), -1 without a handle or URL.
    // body and header are emptied first; after success header holds only the final response's header
    // block, status line first, without its closing blank line.
    std::int32_t Perform(std::string& body, std::string& header);

    // The HTTP status of the last successful transfer; -1 before one.
    std::int32_t StatusCode() const { return m_nStatusCode; }

private:
    void CaptureCookies(void* curl);

    std::mutex m_lock; // held around the cookie capture: callback call and cookie-file write
    CookieCallback m_cookieCallback;
    std::string m_strUrl;
    std::string m_strPostFields;
    std::string m_strCookieFile;
    std::string m_strCookieLines;
    std::int32_t m_nStatusCode = -1;
};

// Streams one URL into a file and reports progress in whole percent, only on change and only while the
// server announced the length. No time-out for a download that moves; one that receives no byte for
// timing's downloadStallLimit fails, so a server that stops sending never holds the agent. An https
// download is never redirected to another scheme.
class FileDownloader
{
public:
    // True when the transfer completed, the final answer's status line said 200 and its whole body was
    // written. An error answer (404, 500...) is a failed download: its page is not taken for the file. A
    // failed or aborted download leaves the partly written file in place. context is handed back with
    // every report (the update window passes its window handle).
    bool Download(const std::wstring& path, ProgressCallback callback, std::int64_t context, const std::string& url,
                  const std::string& tag);

    // Safe from any thread: the running download stops at its next report that has a known total.
    void Abort() { m_bAbort = true; }

    // libcurl's progress function; returns non-zero to abort the transfer.
    int OnProgress(double total, double received);

private:
    std::atomic<bool> m_bAbort{false};
    std::chrono::milliseconds m_stallLimit{0};
    double m_lastReceived = 0;
    std::chrono::steady_clock::time_point m_lastByteTime;
    std::string m_strTag;
    std::int64_t m_nContext = 0;
    std::int32_t m_nLastPercent = 0;
    ProgressCallback m_progressCallback;
};
