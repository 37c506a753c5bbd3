#include "browser/schemehandler.h"

#include "browser/dialurl.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

namespace scheme_test {

ClientSchemeHandler::ClientSchemeHandler(DialSink dial, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_dial(std::move(dial))
{
}

void ClientSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string url = DialUrlText(job->requestUrl());
        if (m_dial && url.find("qlt:") != std::string::npos)
            m_dial(url);
    }
    // Failing the job cancels the request: the page gets no answer and stays as it was.
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
}

} // namespace scheme_test

void RegisterCustomSchemeFactory(QWebEngineProfile* profile, DialSink dial)
{
    profile->installUrlSchemeHandler("qlt", new scheme_test::ClientSchemeHandler(std::move(dial), profile));
}
