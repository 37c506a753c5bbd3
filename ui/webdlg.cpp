#include "ui/webdlg.h"

#include "base/textutil.h"
#include "browser/simplehandler.h"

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

// Percent-encoding of every byte except A-Z a-z 0-9 "-" "." "_" "~": the result holds no quote,
// backslash or line break, so it is inert inside a JavaScript string and a query value alike.
std::string QueryValue(std::string value)
{
    ReplaceAll("#", "{", value);
    ReplaceAll("@", "}", value);
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

} // namespace

CWebDlg::CWebDlg() = default;

CWebDlg::~CWebDlg() = default;

void CWebDlg::Create(QWidget* parent)
{
    setParent(parent);
    m_handler = CreateChildBrowser(this, rect(), "about:blank", HidePageElements);
    ResizeBrowser();
    show();
}

void CWebDlg::LoadUrl(std::string url)
{
    QWebEngineView* browser = m_handler ? m_handler->GetBrowser() : nullptr;
    if (!browser)
        return;
    if (url.empty())
        browser->reload();
    else
        browser->load(QUrl(QString::fromStdString(url)));
}

void CWebDlg::ResizeBrowser()
{
    if (QWebEngineView* browser = m_handler ? m_handler->GetBrowser() : nullptr)
        browser->setGeometry(rect());
}

void CWebDlg::RunRecordTellScript(std::string recId, std::string callGuid)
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

bool HidePageElements(QWebEngineView*, QWebEnginePage* frame, int, QWidget*)
{
    // Its own world: the page's scripts can neither see nor replace what it uses.
    frame->runJavaScript(QString::fromLatin1(kHidePageScript), QWebEngineScript::ApplicationWorld);
    return true;
}

std::string RecordTellScript(const std::string& recId, const std::string& callGuid)
{
    std::string script = fmt::format(kRecordTellTemplate, QueryValue(recId), QueryValue(callGuid));
    ReplaceAll("#", "{", script);
    ReplaceAll("@", "}", script);
    return script;
}
