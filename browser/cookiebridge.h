#pragma once

#include "net/cookiedomain.h"

#include <string>

class QWebEngineCookieStore;

// Carries the back office's session cookies between the HTTP sign-in and the browser's cookie store.
// Create it on the stack for one call, on the GUI thread, after InitBrowserEngine succeeded. Each call
// returns once the store has reported every change it made (bounded by timeoutMs per change).
class CookieBridge
{
public:
    explicit CookieBridge(int timeoutMs = 5000);

    // pairs: name=value;name=value. Each accepted pair is deleted for the host's URL, then set with
    // domain = host without its port, path "/" and expiry 11 April 2200. An empty pairs text deletes
    // every cookie of the store. Always true.
    bool ImportCookies(const std::string& host, const std::string& pairs);

    // Appends one Netscape cookie-file line per cookie of the host's URL (domain "." + host without its
    // port, TRUE, /, FALSE, now + 7 days, name, value). False for an empty host, without a store, or when
    // the store holds no cookie for the URL.
    bool ExportCookies(std::string& out, const std::string& host);

private:
    QWebEngineCookieStore* m_store;
    const int m_timeoutMs;
};
