/*
 * Feeds "qlt:" URLs to one dial sink from two entrances, the engine's requests and a direct call
 * that finds the handler on the profile; both end in Dial, which serialises and filters them.
 */
#include "browser/schemehandler.h"

#include "browser/dialurl.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

namespace qltscheme {

ClientSchemeHandler::ClientSchemeHandler(DialSink dial, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_dial(std::move(dial))
{
}

void ClientSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    Dial(job->requestUrl());
    // Failing the job cancels the request: the page gets no answer and stays as it was.
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
}

void ClientSchemeHandler::Dial(const QUrl& requestUrl) const
{
    // Held during the sink call too, so the sink must not dial through this handler again: the
    // mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string url = DialUrlText(requestUrl);
    if (m_dial && url.find("qlt:") != std::string::npos)
        m_dial(url);
}

} // namespace qltscheme

void RegisterCustomSchemeFactory(QWebEngineProfile* profile, DialSink dial)
{
    profile->installUrlSchemeHandler("qlt", new qltscheme::ClientSchemeHandler(std::move(dial), profile));
}

bool DialThroughSchemeHandler(const QWebEngineProfile* profile, const QUrl& url)
{
    const auto* handler =
        profile ? dynamic_cast<const qltscheme::ClientSchemeHandler*>(profile->urlSchemeHandler("qlt")) : nullptr;
    if (!handler)
        return false;
    // True means a handler was found, even when Dial filters the URL out.
    handler->Dial(url);
    return true;
}
