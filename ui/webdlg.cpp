#include "ui/webdlg.h"

#include "base/textutil.h"
#include "browser/browserengine.h"
#include "browser/simplehandler.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <fmt/format.h>

const char* const kHidePageScript =
    "var objUserName = document.getElementById('logout_qlt');if(objUserName){objUserName.style.display= 'none';} "
    "var objdown=document.getElementById('download-qlt');if(objdown){objdown.style.display= 'none';}";

namespace {

constexpr char kRecordTellTemplate[] = "$.ajax(#url:'/waihu/record/tell?rec_id={0}&tell_guid={1}'@)";

// The values stand inside a quoted JavaScript string: what would end the string or the line is escaped,
// everything else stays as the back office wrote it.
std::string ScriptStringValue(const std::string& value)
{
    std::string escaped;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' || c == '\'' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (value.compare(i, 3, "\xE2\x80\xA8") == 0 || value.compare(i, 3, "\xE2\x80\xA9") == 0) {
            // U+2028 and U+2029 end a line inside a script as well.
            escaped += value[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

CWebDlg::CWebDlg() = default;

CWebDlg::~CWebDlg() = default;

void CWebDlg::Create(QWidget* parent)
{
    setParent(parent);
    WhenBrowserEngineStarted(this, [this] {
        m_handler = CreateChildBrowser(this, rect(), "about:blank", HidePageElements);
        ResizeBrowser();
    });
    show();
}

void CWebDlg::LoadUrl(const std::string& url)
{
    if (!m_handler)
        StartDeferredBrowserEngine();
    QWebEngineView* browser = m_handler ? m_handler->GetBrowser() : nullptr;
    if (!browser)
        return;
    if (url.empty())
        m_handler->Reload(browser);
    else
        m_handler->Load(browser, QUrl(QString::fromStdString(url)));
}

void CWebDlg::ResizeBrowser()
{
    if (QWebEngineView* browser = m_handler ? m_handler->GetBrowser() : nullptr)
        browser->setGeometry(rect());
}

void CWebDlg::RunRecordTellScript(const std::string& recId, const std::string& callGuid)
{
    QWebEngineView* browser = m_handler ? m_handler->GetBrowser() : nullptr;
    if (!browser)
        return;
    // The page's own jQuery sends the request, so the script runs in the page's world.
    browser->page()->runJavaScript(QString::fromStdString(RecordTellScript(recId, callGuid)),
                                   QWebEngineScript::MainWorld);
}

void CWebDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ResizeBrowser();
}

void CWebDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool HidePageElements(QWebEngineView*, QWebEnginePage* frame, int, QWidget*)
{
    // Its own world: the page's scripts can neither see nor replace what it uses.
    frame->runJavaScript(QString::fromLatin1(kHidePageScript), QWebEngineScript::ApplicationWorld);
    return true;
}

std::string RecordTellScript(const std::string& recId, const std::string& callGuid)
{
    std::string script = fmt::format(kRecordTellTemplate, ScriptStringValue(recId), ScriptStringValue(callGuid));
    ReplaceAll("#", "{", script);
    ReplaceAll("@", "}", script);
    return script;
}
