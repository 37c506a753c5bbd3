#pragma once

class QAuthenticator;
class QUrl;
class QString;

// The setting proxy for the engine's pages (net/proxysetting.h): none and a fixed proxy become the
// application proxy the engine follows, system leaves the engine with the desktop's proxy settings as
// without the setting. Called once, before the profile exists; logs the proxy in effect.
void ApplyProxyToEngine();

// The answer to a proxy's request for credentials (QWebEnginePage::proxyAuthenticationRequired): the
// fixed proxy's user and password the first time a page is asked; a second request of the same page means
// the proxy rejected them, which the log says (host:port, never the password), and the request is then
// refused. asked counts the requests of the page.
void AnswerProxyAuthentication(const QUrl& requestUrl, QAuthenticator* authenticator, const QString& proxyHost,
                               int& asked);

// A page load that failed: when the engine's error says the fixed proxy failed (unreachable, tunnel refused,
// credentials), one operations-log line names the proxy and the page without its query.
void LogProxyLoadFailure(const QUrl& url, int errorCode);
