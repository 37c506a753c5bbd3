#include "browser/cookiemirror.h"

#include <QWebEngineCookieStore>

namespace {
CookieMirror* g_mirror = nullptr;
}

CookieMirror::CookieMirror(QWebEngineCookieStore* store)
{
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieMirror::OnAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieMirror::OnRemoved);
}

void CookieMirror::OnAdded(const QNetworkCookie& cookie)
{
    for (QNetworkCookie& known : m_cookies) {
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
    delete g_mirror;
    g_mirror = new CookieMirror(store);
    store->loadAllCookies();
}

void StopCookieMirror()
{
    delete g_mirror;
    g_mirror = nullptr;
}

CookieMirror* BrowserCookies()
{
    return g_mirror;
}
