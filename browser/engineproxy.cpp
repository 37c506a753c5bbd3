/*
 * Puts the proxy setting into Qt's application-wide proxy and, for a fixed proxy, answers
 * credential requests and logs the loads it failed. Each entry point asks ProxyInEffect again
 * instead of keeping a copy. InitBrowserEngine applies the proxy before it creates the profile;
 * the pages call the other two functions later.
 */
#include "browser/engineproxy.h"

#include "base/oplog.h"
#include "net/proxysetting.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

namespace {

// Chromium's network errors of a proxy.
constexpr int kTunnelConnectionFailed = -111;
constexpr int kProxyAuthUnsupported = -115;
constexpr int kProxyAuthRequested = -127;
constexpr int kProxyConnectionFailed = -130;

// Keeps user info, query and fragment out of the log: a page at /a?x=1#b is logged with the path
// /a.
std::wstring PageWithoutQuery(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString().toStdWString();
}

} // namespace

void ApplyProxyToEngine()
{
    LogProxyInEffect();
    const SProxySetting setting = ProxyInEffect();
    switch (setting.mode) {
    case SProxySetting::EMode::None:
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        break;
    case SProxySetting::EMode::Fixed:
        // The engine takes only the type, host and port; the credentials go to the pages' requests for them.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(setting.host),
                                                         static_cast<quint16>(setting.port)));
        break;
    // Nothing is set, so the application proxy stays as it was.
    case SProxySetting::EMode::System:
        break;
    }
}

void AnswerProxyAuthentication(const QUrl& requestUrl, QAuthenticator* authenticator, const QString&, int& asked)
{
    const SProxySetting setting = ProxyInEffect();
    if (setting.mode != SProxySetting::EMode::Fixed)
        return;
    // The counter rises before the test: the first request makes it 1 and is answered, the second
    // makes it 2 and is refused, so rejected credentials are not sent again and again.
    if (++asked > 1 || setting.user.empty()) {
        // An authenticator left alone refuses the request.
        OpLog(L"the proxy %s rejected the credentials (407) for %s",
              QString::fromStdString(setting.HostPort()).toStdWString(), PageWithoutQuery(requestUrl));
        return;
    }
    authenticator->setUser(QString::fromStdString(setting.user));
    authenticator->setPassword(QString::fromStdString(setting.password));
}

void LogProxyLoadFailure(const QUrl& url, int errorCode)
{
    // Only these four codes point to the proxy; a load that failed for another reason is not
    // logged here.
    if (errorCode != kTunnelConnectionFailed && errorCode != kProxyAuthUnsupported &&
        errorCode != kProxyAuthRequested && errorCode != kProxyConnectionFailed)
        return;
    const SProxySetting setting = ProxyInEffect();
    if (setting.mode != SProxySetting::EMode::Fixed)
        return;
    OpLog(L"the proxy %s failed the page %s (engine error %d)",
          QString::fromStdString(setting.HostPort()).toStdWString(), PageWithoutQuery(url), errorCode);
}
