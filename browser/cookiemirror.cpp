/*
 * Keeps a list of cookies in step with the store's added and removed signals, and emits Changed
 * after each report so that waiting code can test the list again.
 */
#include "browser/cookiemirror.h"

#include <QWebEngineCookieStore>

#include <memory>

namespace {
std::unique_ptr<CookieMirror> g_mirror;
}

CookieMirror::CookieMirror(QWebEngineCookieStore* store)
{
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieMirror::OnAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieMirror::OnRemoved);
}

void CookieMirror::OnAdded(const QNetworkCookie& cookie)
{
    for (QNetworkCookie& known : m_cookies) {
        // A cookie with the same name, domain and path overwrites the old entry where it stands,
        // so a changed value never leaves two entries.
        if (known.hasSameIdentifier(cookie)) {
            known = cookie;
            emit Changed();
            return;
        }
    }
    m_cookies.append(cookie);
    emit Changed();
}

void CookieMirror::OnRemoved(const QNetworkCookie& cookie)
{
    m_cookies.removeIf([&cookie](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); });
    emit Changed();
}

void StartCookieMirror(QWebEngineCookieStore* store)
{
    g_mirror = std::make_unique<CookieMirror>(store);
    // The constructor has connected the signals by now, so the loaded cookies arrive through
    // OnAdded.
    store->loadAllCookies();
}

void StopCookieMirror()
{
    g_mirror.reset();
}

CookieMirror* BrowserCookies()
{
    return g_mirror.get();
}
