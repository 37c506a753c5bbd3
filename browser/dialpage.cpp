#include "browser/dialpage.h"

#include "browser/schemehandler.h"

CDialPage::CDialPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool CDialPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Refusing the navigation keeps the engine from making the request that would dial a second time.
    if (isMainFrame && url.scheme() == QLatin1String("qlt") && DialThroughSchemeHandler(profile(), url))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
