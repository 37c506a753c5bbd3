#pragma once

#include "browser/dialsink.h"

#include <QWebEngineUrlSchemeHandler>

#include <mutex>

class QUrl;
class QWebEngineProfile;

namespace qltscheme {

// Hands every request of the "qlt" scheme to the dial sink with its whole URL, then fails it: no
// "qlt:" request ever reaches the network or answers the page.
class ClientSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    ClientSchemeHandler(DialSink dial, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // The one way to the dial sink, for requests and for the pages' navigation hook (browser/dialpage.h):
    // the URL's text for the dial entry (browser/dialurl.h), passed on when it holds "qlt:".
    void Dial(const QUrl& url) const;

private:
    // Orders dials with other threads that share the dial entry's state.
    mutable std::mutex m_lock;
    DialSink m_dial;
};

} // namespace qltscheme

// Installs the handler of the "qlt" scheme on profile.
void RegisterCustomSchemeFactory(QWebEngineProfile* profile, DialSink dial);

// Dials url through the "qlt" handler installed on profile; false when profile has none.
bool DialThroughSchemeHandler(const QWebEngineProfile* profile, const QUrl& url);
