#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QObject>

class QWebEngineCookieStore;

// The cookies the engine's store has reported, kept in the order they were added. The store has no
// query call, so this copy is what the cookie bridge reads and waits on. GUI thread only.
class CookieMirror : public QObject
{
    Q_OBJECT
public:
    explicit CookieMirror(QWebEngineCookieStore* store);

    const QList<QNetworkCookie>& Cookies() const { return m_cookies; }

signals:
    void Changed();

private:
    void OnAdded(const QNetworkCookie& cookie);
    void OnRemoved(const QNetworkCookie& cookie);

    QList<QNetworkCookie> m_cookies;
};

// Follows store from now on (and loads what it holds on disk); null before StartCookieMirror.
void StartCookieMirror(QWebEngineCookieStore* store);
void StopCookieMirror();
CookieMirror* BrowserCookies();
