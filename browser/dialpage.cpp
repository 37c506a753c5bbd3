/*
 * Ties a page to the proxy helpers through two signal connections, and turns main-frame qlt
 * navigations into dials.
 */
#include "browser/dialpage.h"

#include "browser/engineproxy.h"
#include "browser/schemehandler.h"

#include <QAuthenticator>
#include <QWebEngineLoadingInfo>

CDialPage::CDialPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
                // The counter is passed by reference and lives as long as the page, so the
                // credentials are offered once per page, not once per load.
                AnswerProxyAuthentication(url, authenticator, proxyHost, m_nProxyAsked);
            });
    connect(this, &QWebEnginePage::loadingChanged, this, [](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            LogProxyLoadFailure(info.url(), info.errorCode());
    });
}

bool CDialPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Refusing the navigation keeps the engine from making the request that would dial a second time.
    if (isMainFrame && url.scheme() == QLatin1String("qlt") && DialThroughSchemeHandler(profile(), url))
        return false;
    // A qlt URL also gets here when DialThroughSchemeHandler returns false, and then goes on as an
    // ordinary navigation.
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
