#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QWebEnginePage;
class QWebEngineView;
class SimpleHandler;

// The plain child widget that holds the back-office browser and keeps it filling its area. It is a
// member of the main window and becomes a window of its own only through Create. GUI thread only.
class CWebDlg : public QWidget
{
public:
    CWebDlg();
    ~CWebDlg() override;

    // Becomes a child of parent; the browser inside, on "about:blank" with HidePageElements as its
    // load-end callback, comes as soon as the engine has started (browser/browserengine.h). Until then,
    // and without an engine, the widget stays empty and every page operation below does nothing; LoadUrl
    // starts a deferred engine first.
    void Create(QWidget* parent);

    // An empty URL reloads the current page, or, when the page has stopped (its render process died) and
    // shows the error page, loads the last URL given here again (the start page); any other URL is loaded
    // in the main frame.
    void LoadUrl(const std::string& url);
    // Fits the browser to the widget's area.
    void ResizeBrowser();
    // Asks the back office (through the page's $.ajax) to attach the call callGuid to the record recId.
    void RunRecordTellScript(const std::string& recId, const std::string& callGuid);

    std::shared_ptr<SimpleHandler> Handler() const { return m_handler; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The browser hands the keys its page left alone to this widget; F5 ends here, because the browser
    // has already reloaded for it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<SimpleHandler> m_handler;
};

// The load-end callback: hides the page's elements logout_qlt and download-qlt in frame. Always true.
bool HidePageElements(QWebEngineView* browser, QWebEnginePage* frame, int httpStatusCode, QWidget* context);

// The record/tell script for recId and callGuid: the values go into the request's URL as they are,
// escaped only as data of the script's quoted string (quote, backslash, line breaks); then every "#" of
// the text becomes "{" and every "@" becomes "}", as the template's rule has it.
std::string RecordTellScript(const std::string& recId, const std::string& callGuid);

// The script run after every load of the back-office page.
extern const char* const kHidePageScript;
