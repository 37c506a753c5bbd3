/*
 * Takes a dial request from another program through three checks in order: the number's form, the
 * sign-in, then the agent's consent. Only a request that passes all three is dialled; a failed
 * check ends it with a message box or, when the agent declines, just a log line.
 */
#include "ui/externaldial.h"

#include "base/oplog.h"
#include "base/textconv.h"
#include "callcenter/dialnumber.h"
#include "ui/bringtofront.h"
#include "ui/dialnotice.h"
#include "ui/mainwnd.h"
#include "ui/messagebox.h"

namespace {

// True from the first check to the end of a request, so one arriving while a box awaits its answer
// finds it set.
bool g_bAsking = false;

} // namespace

void AnswerExternalDial(const std::string& url)
{
    if (g_bAsking) {
        OpLog(L"a dial from another program while the agent is asked about another one: dropped");
        return;
    }
    g_bAsking = true;
    const bool signedIn = g_pMainWnd && g_pMainWnd->HasSignedIn();
    // Before the sign-in the later start's request to come forward brings the login window up.
    if (signedIn)
        BringProgramToFront();
    const platform::WindowHandle owner = signedIn ? g_pMainWnd->GetHWND() : platform::kNoWindow;
    std::string number;
    if (!DialNumberFromUrl(url, number)) {
        ShowMessageBox(owner, L"号码格式不正确，无法拨打。", MB_TYPE_OK);
        OpLog(L"a dial from another program was refused: its number is not digits with at most one leading +");
    } else if (!signedIn) {
        ShowMessageBox(owner, L"请先登录，再拨打电话。", MB_TYPE_OK);
        OpLog(L"a dial from another program before the agent has signed in: the agent was told to sign in first");
    } else if (ShowMessageBox(owner, L"拨打 " + WideFromUtf8(number) + L"？", MB_TYPE_OKCANCEL) == 1) {
        OpLog(L"a dial from another program: the agent confirmed it");
        // Rebuilt from the checked number, so nothing else of the incoming URL is passed on.
        DialAndTellWhenNotSent("qlt:callee=" + number);
    } else {
        OpLog(L"a dial from another program: the agent declined it");
    }
    g_bAsking = false;
}
