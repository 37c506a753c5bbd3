#include "browser/simplehandler.h"

#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "browser/browserengine.h"
#include "browser/dialpage.h"
#include "platform/folders.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>

namespace {

SaveAsHook g_saveAsHook;

const QSize kPopupDefaultSize(1024, 768);

// A page of one of the handler's browsers: pop-ups it opens become browsers of the same handler.
class CBrowserPage : public CDialPage
{
public:
    CBrowserPage(SimpleHandler* handler, QWebEngineView* view) : CDialPage(BrowserProfile(), view), m_handler(handler)
    {
    }

protected:
    // The engine's pop-up (a link with a target, or window.open within the agent's click): a window of
    // its own. window.open without a click never gets here (JavaScript may not open windows).
    QWebEnginePage* createWindow(WebWindowType) override
    {
        if (!m_handler)
            return nullptr;
        return m_handler->CreateBrowser(nullptr, QRect())->page();
    }

private:
    QPointer<SimpleHandler> m_handler;
};

// F5 reloads whatever modifiers are held, except Alt (a system key); the key still reaches the page.
class CReloadKeyFilter : public QObject
{
public:
    CReloadKeyFilter(QWebEngineView* view, SimpleHandler* handler) : QObject(view), m_view(view), m_handler(handler) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && watched == m_view) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F5 && !(key->modifiers() & Qt::AltModifier) && m_handler)
                m_handler->Reload(m_view);
        }
        return false;
    }

private:
    QWebEngineView* m_view;
    QPointer<SimpleHandler> m_handler;
};

// A pop-up is a top-level window of its own: the size its page asks for (window.open's width and height),
// else a default that fits the screen; the page's title, else the program's; the agent closes it.
void ShowAsPopupWindow(QWebEngineView* view)
{
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(QString::fromStdWString(g_strAppTitle));
    QSize size = kPopupDefaultSize;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    view->resize(size);
    QWebEnginePage* page = view->page();
    QObject::connect(page, &QWebEnginePage::geometryChangeRequested, view, [view](const QRect& geometry) {
        if (!geometry.size().isEmpty())
            view->resize(geometry.size());
    });
    QObject::connect(page, &QWebEnginePage::titleChanged, view, [view](const QString& title) {
        view->setWindowTitle(title.isEmpty() ? QString::fromStdWString(g_strAppTitle) : title);
    });
    view->show();
}

QString HtmlEscaped(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped;
}

} // namespace

void SetSaveAsHook(SaveAsHook hook)
{
    g_saveAsHook = std::move(hook);
}

SimpleHandler::SimpleHandler(LoadEndCallback loadEnd, QWidget* context) : m_loadEnd(loadEnd), m_context(context)
{
    if (QWebEngineProfile* profile = BrowserProfile()) {
        connect(profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
            for (QWebEngineView* browser : Browsers()) {
                if (browser->page() == download->page()) {
                    OnBeforeDownload(browser, download);
                    return;
                }
            }
        });
    }
}

SimpleHandler::~SimpleHandler()
{
    // Pop-ups are top-level windows nobody else owns; the back-office browser belongs to its host.
    for (QWebEngineView* browser : Browsers()) {
        if (!browser->parentWidget())
            delete browser;
    }
}

QWebEngineView* SimpleHandler::GetBrowser() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_browsers.empty() ? nullptr : m_browsers.front();
}

std::vector<QWebEngineView*> SimpleHandler::Browsers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_browsers;
}

QWebEngineView* SimpleHandler::CreateBrowser(QWidget* parent, const QRect& rect)
{
    auto* view = new QWebEngineView(parent);
    if (parent)
        view->setGeometry(rect);
    // Before the page: the widget that takes the keys is a child the view adds once the page renders.
    view->installEventFilter(new CReloadKeyFilter(view, this));
    auto* page = new CBrowserPage(this, view);
    view->setPage(page);
    if (!parent)
        ShowAsPopupWindow(view);

    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, view](const QWebEngineLoadingInfo& info) { OnLoadingChanged(view, info); });
    // A script may close the windows it opened; the engine then closes the browser.
    connect(page, &QWebEnginePage::windowCloseRequested, view, [view]() { view->deleteLater(); });
    connect(view, &QObject::destroyed, this, [this, view]() { OnBeforeClose(view); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, view](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                OnPageStopped(view, status, exitCode);
            });
    OnAfterCreated(view);
    return view;
}

void SimpleHandler::OnAfterCreated(QWebEngineView* browser)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_browsers.push_back(browser);
}

void SimpleHandler::OnBeforeClose(QWebEngineView* browser)
{
    m_loadedUrls.erase(browser);
    m_stoppedUrls.erase(browser);
    m_errorPages.erase(browser);
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = std::find(m_browsers.begin(), m_browsers.end(), browser);
    if (found != m_browsers.end())
        m_browsers.erase(found);
}

void SimpleHandler::OnLoadingChanged(QWebEngineView* browser, const QWebEngineLoadingInfo& info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        // The error page starts as a data: URL of its own; any other start leaves it.
        if (info.url().scheme() != QLatin1String("data"))
            m_errorPages.erase(browser);
        return;
    }
    // The error page's own load (its end reported under the failed URL) is no load of the back office and
    // never gets an error page of its own, whatever its end.
    const auto shown = m_errorPages.find(browser);
    if (shown != m_errorPages.end() && shown->second.drawing) {
        shown->second.drawing = false;
        return;
    }
    const bool httpAnswer = info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus || httpAnswer) {
        // An HTTP error answer is a loaded page that shows the server's own text.
        if (m_loadEnd && GetBrowser() == browser)
            m_loadEnd(browser, browser->page(), httpAnswer ? info.errorCode() : 200, m_context);
        return;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // Aborted loads (a download, a "qlt:" request failed on purpose) leave the page as it was.
    if (info.errorCode() == -3 || info.url().scheme() == QLatin1String("qlt"))
        return;
    // A data: URL needs no network; one that fails (an error page whose load another one cut short) keeps
    // what the browser shows.
    if (info.url().scheme() == QLatin1String("data"))
        return;
    ShowErrorPage(browser, info.url(), info.errorString(), info.errorCode());
}

void SimpleHandler::ShowErrorPage(QWebEngineView* browser, const QUrl& failedUrl, const QString& errorText,
                                  int errorCode)
{
    m_errorPages[browser] = {failedUrl, true};
    browser->page()->setHtml(ErrorPageHtml(failedUrl.toString(), errorText, errorCode), failedUrl);
}

// A load asked for while the error page is still being drawn cuts that drawing short, and the engine may
// then report the new load's end without a start of its own: it must not pass for the error page's end.
void SimpleHandler::ForgetErrorPage(QWebEngineView* browser)
{
    m_errorPages.erase(browser);
}

void SimpleHandler::OnPageStopped(QWebEngineView* browser, int status, int exitCode)
{
    // A page closed on purpose ends its process normally; any other end leaves a dead page.
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    // A page that stopped before its first load committed still names what it was loading.
    QUrl url = browser->url();
    if (url.isEmpty() || url == QUrl(QStringLiteral("about:blank")))
        url = browser->page()->requestedUrl();
    m_stoppedUrls[browser] = url;
    const wchar_t* how = status == QWebEnginePage::CrashedTerminationStatus  ? L"crashed"
                         : status == QWebEnginePage::KilledTerminationStatus ? L"was killed"
                                                                             : L"ended abnormally";
    // The page without its query, which may carry a session token.
    OpLog(L"the render process of the page %s %s (exit code %d)",
          url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString().toStdWString(), how,
          exitCode);
    // After the engine has finished with the dead process: loading anything starts a new one.
    QPointer<QWebEngineView> stopped(browser);
    QMetaObject::invokeMethod(
        this,
        [this, stopped, url, status, exitCode]() {
            // A refresh or another load asked for meanwhile goes on: the dead page's notice must not replace it.
            if (stopped && m_stoppedUrls.count(stopped.data()) != 0)
                ShowErrorPage(stopped, url, PageStoppedText(status), exitCode);
        },
        Qt::QueuedConnection);
}

void SimpleHandler::Load(QWebEngineView* browser, const QUrl& url)
{
    m_loadedUrls[browser] = url;
    m_stoppedUrls.erase(browser);
    ForgetErrorPage(browser);
    browser->load(url);
}

void SimpleHandler::Reload(QWebEngineView* browser)
{
    const auto stopped = m_stoppedUrls.find(browser);
    if (stopped == m_stoppedUrls.end()) {
        // The engine's reload of an error page would load the page's own data: URL again.
        const auto failed = m_errorPages.find(browser);
        if (failed == m_errorPages.end()) {
            browser->reload();
            return;
        }
        const QUrl url = failed->second.failedUrl;
        ForgetErrorPage(browser);
        browser->load(url);
        return;
    }
    // A reload would only show the error page again.
    const auto loaded = m_loadedUrls.find(browser);
    const QUrl url = loaded != m_loadedUrls.end() ? loaded->second : stopped->second;
    m_stoppedUrls.erase(stopped);
    ForgetErrorPage(browser);
    browser->load(url);
}

void SimpleHandler::OnBeforeDownload(QWebEngineView* browser, QWebEngineDownloadRequest* download)
{
    const QString suggested =
        QString::fromStdWString(SuggestedDownloadPath(download->suggestedFileName().toStdWString()));
    // The engine needs the answer before the signal returns, so the dialog is modal here.
    const QString chosen =
        g_saveAsHook ? g_saveAsHook(suggested) : QFileDialog::getSaveFileName(browser, {}, suggested);
    if (chosen.isEmpty()) {
        download->cancel();
        return;
    }
    const QFileInfo target(chosen);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    QPointer<QWebEngineView> notified(browser);
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, notified, download]() {
        if (notified)
            OnDownloadFinished(notified, download);
    });
    download->accept();
}

void SimpleHandler::OnDownloadFinished(QWebEngineView* browser, QWebEngineDownloadRequest* download)
{
    if (download->state() != QWebEngineDownloadRequest::DownloadCompleted)
        return;
    const QString path = download->downloadDirectory() + QLatin1Char('/') + download->downloadFileName();
    ShowPageNotice(browser, L"操作成功，文件路径：" + path.toStdWString());
}

std::shared_ptr<SimpleHandler> CreateChildBrowser(QWidget* host, const QRect& rect, const std::string& startUrl,
                                                  LoadEndCallback loadEnd)
{
    if (!host || !BrowserProfile())
        return nullptr;
    auto handler = std::make_shared<SimpleHandler>(loadEnd, loadEnd ? host : nullptr);
    QWebEngineView* browser = handler->CreateBrowser(host, rect);
    browser->load(QUrl(startUrl.empty() ? QStringLiteral("about:blank") : QString::fromStdString(startUrl)));
    browser->show();
    return handler;
}

QString ErrorPageHtml(const QString& failedUrl, const QString& errorText, int errorCode)
{
    return QStringLiteral("<html><body bgcolor=\"white\"><h2>Failed to load URL ") + HtmlEscaped(failedUrl) +
           QStringLiteral(" with error ") + HtmlEscaped(errorText) + QStringLiteral(" (") + QString::number(errorCode) +
           QStringLiteral(").</h2></body></html>");
}

QString PageStoppedText(int terminationStatus)
{
    switch (terminationStatus) {
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("the page stopped: its process was killed");
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("the page stopped: its process crashed");
    default:
        return QStringLiteral("the page stopped: its process ended abnormally");
    }
}

QString PageNoticeScript(const std::wstring& text)
{
    QString escaped = QString::fromStdWString(text);
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("'"), QLatin1String("\\'"));
    // A line break would end the string literal and let the rest of a file name run as script.
    escaped.replace(QLatin1String("\r"), QLatin1String("\\r"));
    escaped.replace(QLatin1String("\n"), QLatin1String("\\n"));
    escaped.replace(QChar(0x2028), QLatin1String("\\u2028"));
    escaped.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return QStringLiteral("BJUI.alertmsg('ok', '") + escaped + QStringLiteral("')");
}

void ShowPageNotice(QWebEngineView* browser, const std::wstring& text)
{
    browser->page()->runJavaScript(PageNoticeScript(text));
}

std::wstring SuggestedDownloadPath(const std::wstring& suggestedName)
{
    const std::string documents = platform::DocumentsFolder();
    if (documents.empty())
        return std::wstring();
    return WideFromUtf8(documents) + L"/" + suggestedName;
}
