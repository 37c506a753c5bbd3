/*
 * Tries a connection to one server with the same proxy and trust store as real requests, and puts
 * the outcome into words. CheckServerReachable blocks its caller while it makes a handle,
 * connects, and maps libcurl's code to a sentence that says how far the attempt came. Each call
 * has its own handle, and ok becomes true only for CURLE_OK.
 */
#include "net/reachability.h"

#include "net/curlhandles.h"
#include "net/proxysetting.h"
#include "net/sharedtls.h"

#include <curl/curl.h>

namespace {

std::string Detail(const char* errorBuffer, CURLcode code)
{
    // libcurl does not fill the buffer for every error; the general text for the code stands in
    // when it is empty.
    return errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
}

} // namespace

SReachability CheckServerReachable(const std::string& hostAndPort, bool https)
{
    SReachability check;
    const CurlEasyPtr curl(curl_easy_init());
    if (!curl) {
        check.words = "not checked: libcurl could not make a handle";
        return check;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const std::string url = (https ? "https://" : "http://") + hostAndPort + "/";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Name, connection and, for https, the handshake; no request is sent.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
    // Through the proxy in effect, as the program's own requests go.
    UseProxyInEffect(curl.get());
    if (https) {
        curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
        UseSharedTls(curl.get());
    }
    const CURLcode code = curl_easy_perform(curl.get());
    // The address string belongs to the handle, so it is copied into resolved while the handle
    // lives. It stays empty when no connection was tried, and the words then begin without it.
    char* address = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_PRIMARY_IP, &address);
    const std::string resolved = address && *address ? std::string("resolves to ") + address + ", " : "";
    switch (code) {
    case CURLE_OK:
        check.ok = true;
        check.words = resolved + "connected" + (https ? ", TLS: certificate verified" : "");
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        check.words = "name not found (" + Detail(errorBuffer, code) + ")";
        break;
    case CURLE_COULDNT_CONNECT:
        check.words = resolved + "no connection (" + Detail(errorBuffer, code) + ")";
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // The 5 s are those of CURLOPT_CONNECTTIMEOUT above; the two must change together.
        check.words = resolved + "no answer within 5 s";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        check.words = resolved + "connected, TLS: certificate not trusted (" + Detail(errorBuffer, code) + ")";
        break;
    case CURLE_SSL_CONNECT_ERROR:
        check.words = resolved + "connected, TLS: handshake failed (" + Detail(errorBuffer, code) + ")";
        break;
    default:
        check.words = resolved + "failed (" + Detail(errorBuffer, code) + ")";
        break;
    }
    return check;
}
