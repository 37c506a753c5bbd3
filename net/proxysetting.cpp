/*
 * Turns the proxy setting's text into libcurl options before a transfer and explains a failed
 * transfer in the log after it. ParseProxySetting is the one place that understands the text; the
 * other functions work on the struct it fills. Nothing is cached here: the setting is read and
 * parsed again for each handle and each log line. A handle goes to UseProxyInEffect before it
 * performs and, still alive, to LogProxyFailure afterwards, because the latter reads the
 * transfer's results from it.
 */
#include "net/proxysetting.h"

#include "base/oplog.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "storage/appconfig.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>

namespace {

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char holds for UTF-8 bytes above
    // 127; hence the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An address without its query or fragment, which may carry what a log must not.
std::string WithoutQuery(const std::string& url)
{
    // With neither character present find_first_of gives npos, and substr then returns the whole
    // address.
    return url.substr(0, url.find_first_of("?#"));
}

} // namespace

std::string SProxySetting::HostPort() const
{
    // A colon inside the host marks an IPv6 address, which needs brackets to keep it apart from
    // the port: "::1" with 3128 gives "[::1]:3128".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool ParseProxySetting(const std::string& value, SProxySetting& setting)
{
    // Reset first, so that every false return below leaves the caller with System and no
    // half-parsed fields.
    setting = SProxySetting();
    const std::string lower = Lower(value);
    if (lower.empty() || lower == "system")
        return true;
    if (lower == "none") {
        setting.mode = SProxySetting::EMode::None;
        return true;
    }
    const std::string scheme = "http://";
    if (lower.compare(0, scheme.size(), scheme) != 0)
        return false;
    // Cut from value, not from lower: user name and password must keep their case.
    std::string authority = value.substr(scheme.size());
    if (!authority.empty() && authority.back() == '/')
        authority.pop_back();
    if (authority.find_first_of("/?#") != std::string::npos)
        return false;
    SProxySetting parsed;
    // The last @ ends the credentials, so a password may hold a bare one: "u:p@ss@proxy:8080"
    // splits into "u:p@ss" and "proxy:8080".
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = authority.substr(0, at);
        // The first colon ends the user name, so later ones belong to the password. Decoding comes
        // after the split, which lets %3A stand for a colon in the user name.
        const size_t colon = credentials.find(':');
        parsed.user = PercentDecoded(credentials.substr(0, colon));
        parsed.password = colon == std::string::npos ? "" : PercentDecoded(credentials.substr(colon + 1));
        authority.erase(0, at + 1);
    }
    size_t portAt = 0;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos || close + 1 >= authority.size() || authority[close + 1] != ':')
            return false;
        // For "[::1]:3128" close is 4, so the host is the 3 characters from 1, "::1", and the port
        // starts at 6.
        parsed.host = authority.substr(1, close - 1);
        portAt = close + 2;
    } else {
        const size_t colon = authority.rfind(':');
        if (colon == std::string::npos)
            return false;
        parsed.host = authority.substr(0, colon);
        portAt = colon + 1;
    }
    const std::string port = authority.substr(portAt);
    if (parsed.host.empty() || parsed.host.find_first_of(" \t@[]") != std::string::npos || port.empty() ||
        port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // At most five digits got this far, so atoi sees no more than 99999 and cannot overflow; the
    // range check then drops 0 and anything above 65535.
    parsed.port = std::atoi(port.c_str());
    if (parsed.port < 1 || parsed.port > 65535)
        return false;
    parsed.mode = SProxySetting::EMode::Fixed;
    setting = parsed;
    return true;
}

SProxySetting ProxyInEffect()
{
    SProxySetting setting;
    // The result can be ignored: a value of no known form has left setting at System.
    ParseProxySetting(Utf8FromWide(AppSetting(L"proxy")), setting);
    return setting;
}

void LogProxyInEffect()
{
    SProxySetting setting;
    if (!ParseProxySetting(Utf8FromWide(AppSetting(L"proxy")), setting)) {
        OpLog(L"proxy: the setting proxy is none of system, none, http://[user:password@]host:port; the desktop's "
              L"proxy environment is used");
        return;
    }
    switch (setting.mode) {
    case SProxySetting::EMode::None:
        OpLog(L"proxy: none, every request goes direct");
        break;
    case SProxySetting::EMode::Fixed:
        OpLog(L"proxy: every request goes through %s%s", WideFromUtf8(setting.HostPort()),
              setting.user.empty() ? L"" : L" (with credentials)");
        break;
    case SProxySetting::EMode::System:
        OpLog(L"proxy: the desktop's proxy environment (https_proxy, http_proxy, no_proxy)");
        break;
    }
}

void UseProxyInEffect(void* handle)
{
    CURL* curl = static_cast<CURL*>(handle);
    const SProxySetting setting = ProxyInEffect();
    switch (setting.mode) {
    case SProxySetting::EMode::None:
        // An empty proxy turns off the environment's too.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        break;
    case SProxySetting::EMode::Fixed: {
        const std::string proxy = "http://" + setting.HostPort();
        // libcurl copies string options, so proxy may go out of scope before the transfer runs.
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        // Every host through the proxy, whatever no_proxy says.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        if (!setting.user.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, setting.user.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, setting.password.c_str());
        }
        break;
    }
    case SProxySetting::EMode::System:
        break;
    }
}

bool LogProxyFailure(void* handle, int curlCode, const std::string& url)
{
    CURL* curl = static_cast<CURL*>(handle);
    long tunnel = 0;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const bool unreached = curlCode == CURLE_COULDNT_CONNECT || curlCode == CURLE_COULDNT_RESOLVE_PROXY;
    // The CONNECT status stays 0 when no tunnel was asked for, as with plain http requests, and
    // that is no refusal.
    const bool refused = tunnel != 0 && tunnel != 200;
    if (!unreached && !refused && status != 407)
        return false;
    const SProxySetting setting = ProxyInEffect();
    // A failed connection also occurs without a proxy; only a fixed one can be named as the cause.
    if (setting.mode != SProxySetting::EMode::Fixed)
        return false;
    const std::wstring proxy = WideFromUtf8(setting.HostPort());
    const std::wstring address = WideFromUtf8(WithoutQuery(url));
    // The 407 arrives as the CONNECT status for a tunnelled https request and as the ordinary
    // response status for plain http.
    if (tunnel == 407 || status == 407)
        OpLog(L"the proxy %s rejected the credentials (407) for %s", proxy, address);
    else if (refused)
        OpLog(L"the proxy %s refused the connection to %s (%d)", proxy, address, static_cast<int>(tunnel));
    else
        OpLog(L"the proxy %s could not be reached for %s", proxy, address);
    return true;
}
