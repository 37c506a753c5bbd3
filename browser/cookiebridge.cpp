#include "browser/cookiebridge.h"

#include "base/textutil.h"
#include "browser/browserengine.h"
#include "browser/cookiemirror.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

// The URL buffer of the cookie formats holds 259 characters: "http://", the host and "/".
const size_t kMaxHostBytes = 251;
const size_t kMaxLineBytes = 2047;

// Whether the store would send cookie with a request for "http://<domain>/".
bool SentToUrl(const QNetworkCookie& cookie, const QString& domain)
{
    if (cookie.isSecure())
        return false;
    if (!cookie.path().isEmpty() && cookie.path() != QLatin1String("/"))
        return false;
    const QString cookieDomain = cookie.domain();
    if (cookieDomain.startsWith(QLatin1Char('.'))) {
        const QString suffix = cookieDomain.mid(1);
        return domain == suffix || domain.endsWith(cookieDomain);
    }
    return domain == cookieDomain;
}

// Runs the event loop until done() holds or timeoutMs passes since the last change of the mirror.
void WaitFor(int timeoutMs, const std::function<bool()>& done)
{
    CookieMirror* mirror = BrowserCookies();
    if (!mirror || done())
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(mirror, &CookieMirror::Changed, &loop, [&]() {
        if (done())
            loop.quit();
        else
            timer.start(timeoutMs);
    });
    timer.start(timeoutMs);
    loop.exec();
}

QList<QNetworkCookie> CookiesOfUrl(const QString& domain)
{
    QList<QNetworkCookie> found;
    if (CookieMirror* mirror = BrowserCookies()) {
        for (const QNetworkCookie& cookie : mirror->Cookies()) {
            if (SentToUrl(cookie, domain))
                found.append(cookie);
        }
    }
    return found;
}

} // namespace

CookieBridge::CookieBridge(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    // The engine is started by now as a rule (the program starts it while the version check waits).
    StartDeferredBrowserEngine();
    m_store = BrowserProfile() ? BrowserProfile()->cookieStore() : nullptr;
}

bool CookieBridge::ImportCookies(const std::string& host, const std::string& pairs)
{
    if (!m_store || host.size() > kMaxHostBytes)
        return true;
    // The URL keeps the port; a cookie domain never carries one, and the store drops a cookie that does.
    const QUrl url(QStringLiteral("http://%1/").arg(QString::fromStdString(host)));
    const QString domain = QString::fromStdString(CookieDomainOfHost(host));

    if (pairs.empty()) {
        m_store->deleteAllCookies();
        WaitFor(m_timeoutMs, []() { return BrowserCookies()->Cookies().isEmpty(); });
    }

    const QDateTime expiry(QDate(2200, 4, 11), QTime(0, 0), Qt::UTC);
    QList<QNetworkCookie> cookies;
    for (const std::string& piece : SplitAll(";", pairs)) {
        const std::vector<std::string> fields = SplitAll("=", piece);
        if (fields.size() != 2)
            continue;
        QNetworkCookie cookie(QByteArray::fromStdString(fields[0]), QByteArray::fromStdString(fields[1]));
        cookie.setDomain(domain);
        cookie.setPath(QStringLiteral("/"));
        cookie.setSecure(false);
        cookie.setHttpOnly(false);
        cookie.setExpirationDate(expiry);
        cookies.append(cookie);

        // The store trims blanks around names and values ("a=1; b=2" gives the cookie "b").
        const QByteArray name = cookie.name().trimmed();
        for (const QNetworkCookie& old : CookiesOfUrl(domain)) {
            if (old.name() == name)
                m_store->deleteCookie(old, url);
        }
        WaitFor(m_timeoutMs, [&]() {
            const QList<QNetworkCookie> left = CookiesOfUrl(domain);
            return std::none_of(left.begin(), left.end(), [&](const QNetworkCookie& c) { return c.name() == name; });
        });
    }

    for (const QNetworkCookie& cookie : cookies)
        m_store->setCookie(cookie, url);
    WaitFor(m_timeoutMs, [&]() {
        const QList<QNetworkCookie> present = CookiesOfUrl(domain);
        return std::all_of(cookies.begin(), cookies.end(), [&](const QNetworkCookie& wanted) {
            return std::any_of(present.begin(), present.end(), [&](const QNetworkCookie& c) {
                return c.name() == wanted.name().trimmed() && c.value() == wanted.value().trimmed();
            });
        });
    });
    return true;
}

bool CookieBridge::ExportCookies(std::string& out, const std::string& host)
{
    if (host.empty() || !m_store || host.size() > kMaxHostBytes)
        return false;
    // Changes the store reported a moment ago may still wait in the event queue.
    QCoreApplication::processEvents();
    const std::string domain = CookieDomainOfHost(host);
    const QList<QNetworkCookie> cookies = CookiesOfUrl(QString::fromStdString(domain));
    if (cookies.isEmpty())
        return false;

    const unsigned expiry = static_cast<unsigned>(static_cast<long long>(std::time(nullptr)) + 604800);
    for (const QNetworkCookie& cookie : cookies) {
        const std::string cookieDomain = cookie.domain().toStdString();
        if (cookie.name().isEmpty() || cookieDomain.empty() || cookieDomain.find(domain) == std::string::npos)
            continue;
        const std::string line = "." + domain + "\tTRUE\t/\tFALSE\t" + std::to_string(expiry) + "\t" +
                                 cookie.name().toStdString() + "\t" + cookie.value().toStdString() + "\n";
        if (line.size() > kMaxLineBytes)
            continue;
        out += line;
    }
    return true;
}
