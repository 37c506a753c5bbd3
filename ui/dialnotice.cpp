#include "ui/dialnotice.h"

#include "base/oplog.h"
#include "callcenter/dialrequest.h"
#include "ui/mainwnd.h"
#include "ui/messagebox.h"

#include <QCoreApplication>
#include <QTimer>

const wchar_t* const kDialNotSentText = L"网络不通，电话未能拨出，请检查网络后重新拨打。";

namespace {

bool g_bTelling = false;

} // namespace

void DialAndTellWhenNotSent(const std::string& url)
{
    if (DialFromUrl(url) != DialOutcome::NotSent)
        return;
    if (g_bTelling) {
        OpLog(L"a further dial could not be sent while the agent is told of the last one");
        return;
    }
    g_bTelling = true;
    // The dial may come from inside the engine's request handling: a modal box there would run the
    // engine's events within its own callback.
    QTimer::singleShot(0, QCoreApplication::instance(), []() {
        ShowMessageBox(g_pMainWnd ? g_pMainWnd->GetHWND() : platform::kNoWindow, kDialNotSentText, MB_TYPE_OK);
        g_bTelling = false;
    });
}
