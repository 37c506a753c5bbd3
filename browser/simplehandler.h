#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineView;
class QWidget;

// Called when the main frame of the handler's first browser has loaded. httpStatusCode is the status of
// an HTTP error answer (400 and above) and 200 for every other successful load. The result is ignored.
using LoadEndCallback = bool (*)(QWebEngineView* browser, QWebEnginePage* frame, int httpStatusCode, QWidget* context);

// Answers the Save-As question of a download: the suggested full path in, the chosen path out (empty:
// the download is cancelled). The default shows a file dialog; tests set their own.
using SaveAsHook = std::function<QString(const QString& suggestedPath)>;
void SetSaveAsHook(SaveAsHook hook);

// The client of the back-office browser and of every pop-up it opens. All of it runs on the GUI thread;
// the list keeps its lock because the host reads it from outside the engine's callbacks.
class SimpleHandler : public QObject
{
public:
    SimpleHandler(LoadEndCallback loadEnd, QWidget* context);
    ~SimpleHandler() override;

    // The first browser of the list (the back-office browser while it lives), or null.
    QWebEngineView* GetBrowser() const;
    // Every browser of the list in creation order: the back-office browser, then pop-ups.
    std::vector<QWebEngineView*> Browsers() const;

    // Creates a browser that uses this handler: a child of parent at rect, or a top-level pop-up window
    // when parent is null. The browser is appended to the list.
    QWebEngineView* CreateBrowser(QWidget* parent, const QRect& rect);

    // Folder, file name and Save-As dialog of a download started in one of this handler's browsers.
    void OnBeforeDownload(QWebEngineView* browser, QWebEngineDownloadRequest* download);

    // Loads url in browser; it is the page the browser goes back to after its page stopped.
    void Load(QWebEngineView* browser, const QUrl& url);
    // Reloads browser's page (F5, the main window's refresh). When the page has stopped (its render process
    // died: killed, out of memory) the browser shows the error page, and this loads again the last URL given
    // to Load, else the URL the page showed when it stopped. On the error page of a failed load this loads
    // the URL that failed.
    void Reload(QWebEngineView* browser);

private:
    void OnAfterCreated(QWebEngineView* browser);
    void OnBeforeClose(QWebEngineView* browser);
    void OnLoadingChanged(QWebEngineView* browser, const QWebEngineLoadingInfo& info);
    void OnPageStopped(QWebEngineView* browser, int status, int exitCode);
    void OnDownloadFinished(QWebEngineView* browser, QWebEngineDownloadRequest* download);
    void ShowErrorPage(QWebEngineView* browser, const QUrl& failedUrl, const QString& errorText, int errorCode);
    void ForgetErrorPage(QWebEngineView* browser);

    mutable std::mutex m_lock;
    std::vector<QWebEngineView*> m_browsers;
    // GUI thread only: what Load gave each browser, and the URL each stopped browser showed.
    std::map<QWebEngineView*, QUrl> m_loadedUrls;
    std::map<QWebEngineView*, QUrl> m_stoppedUrls;
    // GUI thread only: the error page each browser shows, until it starts another load: the URL that
    // failed, and whether the error page's own load is still to end.
    struct ErrorPage
    {
        QUrl failedUrl;
        bool drawing;
    };
    std::map<QWebEngineView*, ErrorPage> m_errorPages;
    const LoadEndCallback m_loadEnd;
    QWidget* const m_context;
};

// Creates the back-office browser as a child of host over rect and loads startUrl ("about:blank" when
// empty). Null when there is no host or the engine has not been started.
std::shared_ptr<SimpleHandler> CreateChildBrowser(QWidget* host, const QRect& rect, const std::string& startUrl,
                                                  LoadEndCallback loadEnd);

// The page of the error for a failed load, with the URL and the error text HTML-escaped.
QString ErrorPageHtml(const QString& failedUrl, const QString& errorText, int errorCode);
// The error text of a page whose render process ended (a QWebEnginePage::RenderProcessTerminationStatus).
QString PageStoppedText(int terminationStatus);
// The script that shows text in the back office's alert box, text escaped as JavaScript string data.
QString PageNoticeScript(const std::wstring& text);
// Shows text in the alert box of the page in browser's main frame.
void ShowPageNotice(QWebEngineView* browser, const std::wstring& text);
// The path offered in the Save-As dialog: the Documents folder, "/" and the suggested name; empty when
// there is no Documents folder.
std::wstring SuggestedDownloadPath(const std::wstring& suggestedName);
