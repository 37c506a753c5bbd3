#pragma once

#include <QWebEnginePage>

// A page of the back-office profile. A "qlt:" navigation of its main frame (a location change, a link, a
// form, a load) dials in the engine's navigation hook, before the engine builds a request for it, and goes
// no further: that is the shortest way from the page's click to the dial datagram. Every other request of
// the scheme (frames, images, pages without this hook) still reaches the scheme handler. One request, one
// dial either way, both through ClientSchemeHandler::Dial.
// A page also answers the proxy's request for credentials and logs a load that the proxy failed
// (browser/engineproxy.h).
class CDialPage : public QWebEnginePage
{
public:
    CDialPage(QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    int m_nProxyAsked = 0;
};
