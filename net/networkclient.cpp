#include "net/networkclient.h"

#include "net/connectionshare.h"
#include "net/curlhandles.h"
#include "net/headerblock.h"

#include "base/fileutil.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "base/workers.h"
#include "net/certificatefailure.h"
#include "net/downloadfile.h"
#include "net/proxysetting.h"
#include "net/sharedtls.h"
#include "platform/filesystem.h"

#include <curl/curl.h>

#include <cstdio>

namespace {

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:43.0) Gecko/20100101 Firefox/43.0";

// Verification of peer and host, always with the shared trust store. They are given for plain http URLs
// too, since a redirect may lead to https.
void SetTlsOptions(CURL* curl, const std::string& url)
{
    if (IsHttpsUrl(url)) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    UseSharedTls(curl);
}

// One text of an answer held in memory, and whether the server sent more than kMaxAnswerBytes for it.
struct SBoundedText
{
    std::string* text;
    bool over = false;
};

// Counts what the library hands over, which is the decoded size of a compressed answer.
size_t AppendBounded(char* data, size_t size, size_t count, void* sink)
{
    auto* bounded = static_cast<SBoundedText*>(sink);
    const size_t length = size * count;
    if (length > kMaxAnswerBytes - bounded->text->size()) {
        bounded->over = true;
        return 0; // ends the transfer
    }
    bounded->text->append(data, length);
    return length;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    return static_cast<CDownloadFile*>(file)->Write(data, size * count) ? size * count : 0;
}

// When the program asks its workers to stop, a transfer ends at its next progress report (the library
// reports about once a second even while nothing arrives) instead of holding the shutdown.
int StopWhenAsked(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return StopRequested() ? 1 : 0;
}

int DownloadProgress(void* downloader, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    if (StopRequested())
        return 1;
    return static_cast<FileDownloader*>(downloader)
        ->OnProgress(static_cast<double>(total), static_cast<double>(received));
}

// One line of the cookie list, cleaned; empty when the cookie is not kept.
std::string CleanCookieLine(std::string line)
{
    static const std::string kHttpOnly = "#HttpOnly_";
    const size_t marker = line.find(kHttpOnly);
    if (marker != std::string::npos)
        line.erase(0, marker + kHttpOnly.size());
    for (const char* unwanted : {"null", "deleted", "NLI", "undefined", "\"\""}) {
        if (line.find(unwanted) != std::string::npos)
            return std::string();
    }
    return line;
}

} // namespace

bool IsHttpsUrl(const std::string& url)
{
    return StartsWithNoCase(url, "https:");
}

bool InitOpenSslLocks()
{
    // OpenSSL 3 guards its own state with its own locks and has no locking callback any more. What the
    // handles of several threads share (connections, TLS sessions) is in libcurl's shares, with locks of
    // their own.
    return StartTransferShares();
}

void ReleaseOpenSslLocks()
{
    StopTransferShares();
}

std::int32_t NetworkClient::Perform(std::string& body, std::string& header)
{
    body.clear();
    header.clear();
    body.reserve(204800);
    header.reserve(512);

    const CSharedCurlHandle handle;
    if (!handle.get() || m_strUrl.empty())
        return -1;
    CURL* curl = handle.get();

    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The connection stays open for a later request to the same host (net/connectionshare.h).
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    // Every answer has an HTTP/1.1 status line, which callers read for the status.
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_URL, m_strUrl.c_str());
    SetTlsOptions(curl, m_strUrl);
    if (!m_strCookieFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        size_t start = 0;
        while (start <= m_strCookieLines.size()) {
            size_t end = m_strCookieLines.find('\n', start);
            if (end == std::string::npos)
                end = m_strCookieLines.size();
            const std::string piece = m_strCookieLines.substr(start, end - start);
            if (!piece.empty())
                curl_easy_setopt(curl, CURLOPT_COOKIELIST, piece.c_str());
            start = end + 1;
        }
    }

    CurlListPtr headers;
    // "Expect:" keeps the library from sending its own Expect line with a POST.
    for (const char* line : {"Accept:*/*", "Accept-Language:zh-CN", "Connection:Keep-Alive", "Expect:", "DNT:1"})
        AppendCurlList(headers, line);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // Every request carries an empty Referer line, as the services have always been sent.
    curl_easy_setopt(curl, CURLOPT_REFERER, "");
    if (!m_strPostFields.empty()) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_strPostFields.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_strPostFields.size()));
    }
    SBoundedText bodySink{&body};
    SBoundedText headerSink{&header};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBounded);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bodySink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendBounded);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headerSink);

    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, StopWhenAsked);

    const CURLcode result = curl_easy_perform(curl);
    LogProxyFailure(curl, result, m_strUrl);
    LogCertificateFailure(curl, result, m_strUrl);
    if (result != CURLE_OK) {
        if (bodySink.over || headerSink.over) {
            // Nothing of an answer that was cut may pass for the answer.
            body.clear();
            header.clear();
            return CURLE_FILESIZE_EXCEEDED;
        }
        return static_cast<std::int32_t>(result);
    }

    // The header text still holds the blocks of every response of a redirect chain here.
    if (!m_strCookieFile.empty() && header.find("Set-Cookie:") != std::string::npos)
        CaptureCookies(curl);

    header = FinalHeaderBlock(header);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    m_nStatusCode = static_cast<std::int32_t>(status);
    return 0;
}

void NetworkClient::CaptureCookies(void* handle)
{
    curl_slist* list = nullptr;
    curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_COOKIELIST, &list);
    const CurlListPtr cookies(list);
    if (!cookies)
        return;
    std::string text;
    for (const curl_slist* entry = cookies.get(); entry; entry = entry->next) {
        const std::string line = CleanCookieLine(entry->data ? entry->data : "");
        if (!line.empty())
            text += line + "\n";
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_cookieCallback)
            m_cookieCallback(text);
        // Session cookies: readable by their owner only. A failed write is not reported.
        WritePrivateFile(m_strCookieFile, text);
    }
}

bool FileDownloader::Download(const std::wstring& path, ProgressCallback callback, std::int64_t context,
                              const std::string& url, const std::string& tag)
{
    m_strTag = tag;
    m_nContext = context;
    m_progressCallback = std::move(callback);
    m_stallLimit = timing::Periods().downloadStallLimit;
    m_lastReceived = 0;
    m_lastByteTime = std::chrono::steady_clock::now();
    if (path.empty())
        return false;

    const CSharedCurlHandle handle;
    if (!handle.get())
        return false;
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    SetTlsOptions(curl, url);
    // A package asked for over verified HTTPS must not be handed over by a redirect to plain HTTP.
    if (IsHttpsUrl(url))
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");

    CDownloadFile file;
    if (!file.Open(AnsiFromWide(path)))
        return false;
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Large reads keep a big package at the speed of the line rather than of the write calls.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &file);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // An error answer ends the transfer before its page reaches the file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, DownloadProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

    const CURLcode result = curl_easy_perform(curl);
    LogProxyFailure(curl, result, url);
    LogCertificateFailure(curl, result, url);
    const bool closed = file.Close();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return result == CURLE_OK && closed && status == 200;
}

int FileDownloader::OnProgress(double total, double received)
{
    // The library reports about once a second even while nothing arrives, so a stall is seen here.
    const auto now = std::chrono::steady_clock::now();
    if (received != m_lastReceived) {
        m_lastReceived = received;
        m_lastByteTime = now;
    } else if (now - m_lastByteTime >= m_stallLimit) {
        return 1;
    }
    if (total > -0.1 && total < 0.1)
        return 0;
    const auto percent = static_cast<std::int32_t>(received / total * 100);
    if (m_progressCallback && percent != m_nLastPercent) {
        m_nLastPercent = percent;
        m_progressCallback(m_strTag, m_nContext, percent);
    }
    return m_bAbort ? 1 : 0;
}
