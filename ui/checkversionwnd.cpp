/*
 * Runs the version gate as a modal window. RunVersionGate() creates it, InitWindow() starts the
 * worker, and the result comes back as WM_CHECK_VERSION_DONE, which OnCheckDone() turns into the
 * code the window closes with. Work given to SetVersionCheckWaitWork() runs on the GUI thread
 * after the first paint, and a result that arrives meanwhile is held until it is done. The work
 * has to be set before the gate starts, because InitWindow() looks for it once.
 */
#include "ui/checkversionwnd.h"

#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textutil.h"
#include "base/workers.h"
#include "net/versioncheck.h"
#include "ui/framework/label.h"
#include "ui/messagebox.h"
#include "ui/updatecontrol.h"
#include "ui/updatewnd.h"
#include "ui/upgradeoffer.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

std::function<bool()> g_waitWork;

// Calls action once, after the first paint of the widget it watches (it lives as the widget's child).
class CAfterFirstPaint : public QObject
{
public:
    CAfterFirstPaint(QWidget* widget, std::function<void()> action) : QObject(widget), m_action(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Removed before the action is queued, so a second paint cannot queue it again.
            watched->removeEventFilter(this);
            // Queued: the paint itself goes first.
            QTimer::singleShot(0, watched, m_action);
        }
        // The event is only watched, so the widget still paints itself.
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

void SetVersionCheckWaitWork(std::function<bool()> work)
{
    g_waitWork = std::move(work);
}

CCheckVersionWnd::CCheckVersionWnd() : CWndBaseEx(L"checkversion_wnd.xml", L"CCheckVersionWnd") {}

void CCheckVersionWnd::InitWindow()
{
    CWndBaseEx::InitWindow();

    m_pTipLabel = FindControl<CLabelUI>(L"label_checkversion_tipcontent");
    if (!m_pTipLabel) {
        ShowMessageBox(GetHWND(), L"[label_checkversion_tipcontent]", MB_TYPE_OK);
        return;
    }

    const std::wstring title = FormatPrintf(L"版本验证 - %s", {g_strAppTitle});
    if (m_pTitle)
        m_pTitle->SetAttribute(L"text", title);
    SetWindowText(title);
    m_pTipLabel->SetText(FormatPrintf(L"正在验证%s的版本信息，请稍等...", {g_strAppTitle}));

    const platform::WindowHandle window = GetHWND();
    // The worker gets the window's handle, not this object, and so never touches the object from
    // its own thread.
    if (!StartWorker([window] { CheckVersionThread(window); })) {
        // Posted rather than handled here, so that a failed start takes the same path as a failed
        // check, after the window is set up.
        PostMessage(WM_CHECK_VERSION_DONE, VERSION_CHECK_FAILED, 0); // no check, no way on
        return;
    }
    if (g_waitWork && GetWidget())
        new CAfterFirstPaint(GetWidget(), [this] { RunWaitWork(); });
}

void CCheckVersionWnd::RunWaitWork()
{
    // Emptied before the call, so the work cannot run a second time, even if it lets events in.
    const std::function<bool()> work = std::exchange(g_waitWork, nullptr);
    if (!work)
        return;
    m_bWorking = true;
    const bool goOn = work();
    m_bWorking = false;
    if (!goOn) {
        // A held result is dropped, so that a good answer cannot override the refusal.
        m_bHasHeldResult = false;
        Close(0); // neither VERSION_OK nor an upgrade: the gate refuses
        return;
    }
    if (m_bHasHeldResult) {
        m_bHasHeldResult = false;
        OnCheckDone(m_nHeldResult);
    }
}

std::intptr_t CCheckVersionWnd::HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                                    bool& bHandled)
{
    if (message != WM_CHECK_VERSION_DONE)
        return CWndBaseEx::HandleCustomMessage(message, wParam, lParam, bHandled);

    bHandled = true;
    if (m_bWorking) {
        m_bHasHeldResult = true;
        // Only the latest result is kept; RunWaitWork() passes it on when the work returns.
        m_nHeldResult = wParam;
        return 0;
    }
    OnCheckDone(wParam);
    return 0;
}

void CCheckVersionWnd::OnCheckDone(std::uintptr_t result)
{
    switch (result) {
    case VERSION_CHECK_FAILED:
        ShowMessageBox(GetHWND(), L"检查版本失败，请重试！", MB_TYPE_OK);
        Close(VERSION_CHECK_FAILED);
        break;
    case VERSION_TOO_LOW:
        ShowMessageBox(GetHWND(), L"您的版本号过低，请前往官网下载最新版！", MB_TYPE_OK);
        Close(VERSION_TOO_LOW);
        break;
    case VERSION_UPGRADE:
        // The administrator's update setting first, so that the agent is told at most once.
        Close(DeclineUpgradeBySetting(GetHWND()) || DeclineUpgradeThatCannotBeInstalled(GetHWND()) ? VERSION_OK
                                                                                                   : VERSION_UPGRADE);
        break;
    case VERSION_OK:
        Close(VERSION_OK);
        break;
    default:
        ShowMessageBox(GetHWND(), L"未知错误", MB_TYPE_OK);
        break;
    }
}

bool RunVersionGate()
{
    auto* window = new CCheckVersionWnd();
    if (!window->Create(platform::kNoWindow, L"版本验证", 0, 0, 900, 400)) {
        // Deleted by hand only here: without a window there is nothing whose end would delete the
        // object.
        delete window;
        return false;
    }
    window->SetIcon(128);
    window->CenterWindow();
    const int result = window->ShowModal();
    // A close with 0, as after failed wait work, counts as a refusal too.
    if (result != VERSION_UPGRADE)
        return result == VERSION_OK;
    RunUpdateSequence();
    return false;
}
