#pragma once

#include "browser/dialsink.h"

#include <QWebEngineUrlSchemeHandler>

#include <mutex>

class QWebEngineProfile;

namespace scheme_test {

// Hands every request of the "qlt" scheme to the dial sink with its whole URL, then fails it: no
// "qlt:" request ever reaches the network or answers the page.
class ClientSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    ClientSchemeHandler(DialSink dial, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    // Orders dials with other threads that share the dial entry's state.
    std::mutex m_lock;
    DialSink m_dial;
};

} // namespace scheme_test

// Installs the handler of the "qlt" scheme on profile.
void RegisterCustomSchemeFactory(QWebEngineProfile* profile, DialSink dial);
