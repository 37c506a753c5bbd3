#include "browser/schemehandler.h"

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
        // Closest to the engine's own form of the URL: QUrl keeps no difference between "{" and "%7B",
        // so characters outside the URL syntax (braces of a GUID, say) come out as the page wrote them,
        // escapes of delimiters ("%26", "%3D") and of spaces stay, non-ASCII text is percent-encoded.
        const std::string url =
            job->requestUrl().toString(QUrl::EncodeSpaces | QUrl::EncodeUnicode | QUrl::DecodeReserved).toStdString();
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
