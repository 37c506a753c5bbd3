/*
 * Runs a package download behind a modal window. InitWindow gives the work to a worker, and
 * HandleCustomMessage turns the progress and done messages into bar updates, a close or a failure
 * notice. The modal result then goes through RunUpdateSequence to FinishUpdateSequence.
 */
#include "ui/updatewnd.h"

#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textutil.h"
#include "base/workers.h"
#include "net/updatedownload.h"
#include "ui/framework/button.h"
#include "ui/framework/label.h"
#include "ui/framework/messageloop.h"
#include "ui/framework/progress.h"
#include "ui/messagebox.h"

CUpdateWnd::CUpdateWnd(const std::string& packageUrl)
    : CWndBaseEx(L"update_wnd.xml", L"CUpdateWnd"), m_strPackageUrl(packageUrl)
{
}

void CUpdateWnd::InitWindow()
{
    CWndBaseEx::InitWindow();

    m_pProgress = FindControl<CProgressUI>(L"progress_update");
    m_pCloseButton = FindControl<CButtonUI>(L"update_closebtn");
    m_pProgressLabel = FindControl<CLabelUI>(L"label_update_progress");
    if (!m_pProgress || !m_pCloseButton || !m_pProgressLabel)
        return;

    // Hidden while the download runs; only the failure branch of WM_UPDATE_DONE shows it again.
    m_pCloseButton->SetVisible(false);
    const platform::WindowHandle window = GetHWND();
    // The worker gets its own copy and no pointer to this object, which may be deleted while the
    // worker still runs.
    const std::string url = m_strPackageUrl;
    // A worker that cannot start takes the same path as a failed download; posting defers the
    // message box until InitWindow has returned.
    if (!StartWorker([window, url] { UpdateDownloadThread(window, url); }))
        PostMessage(WM_UPDATE_DONE, 1, 0);
}

void CUpdateWnd::OnClick(TNotifyUI& msg)
{
    if (msg.sName == L"update_closebtn") {
        Close(2);
        return;
    }
    CWndBaseEx::OnClick(msg);
}

std::intptr_t CUpdateWnd::HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                              bool& bHandled)
{
    if (message == WM_UPDATE_PROGRESS) {
        bHandled = true;
        if (m_pProgress && m_pProgressLabel) {
            const int percent = static_cast<int>(lParam);
            m_pProgress->SetValue(percent);
            m_pProgressLabel->SetText(FormatPrintf(L"%d%%", {percent}));
        }
        return 0;
    }
    if (message == WM_UPDATE_DONE) {
        bHandled = true;
        if (wParam == 1) {
            // Shown before the box, because ShowMessageBox returns only once it is answered.
            if (m_pCloseButton)
                m_pCloseButton->SetVisible(true);
            ShowMessageBox(GetHWND(), L"下载升级包失败！", MB_TYPE_OK);
        } else if (wParam == 0) {
            Close(1);
        }
        return 0;
    }
    return CWndBaseEx::HandleCustomMessage(message, wParam, lParam, bHandled);
}

void RunUpdateSequence()
{
    auto* window = new CUpdateWnd(g_strUpdateUrl);
    // Stays 0 when the window cannot be created, distinct from 1 (done) and 2 (closed after a
    // failure).
    int result = 0;
    if (window->Create(platform::kNoWindow, L"下载升级包", 0, 0, 900, 400)) {
        window->SetIcon(128);
        window->CenterWindow();
        result = window->ShowModal();
    } else {
        // Without a created window nothing triggers the self-deletion, so the object is freed
        // here.
        delete window;
    }
    // The program ends after this, whatever the outcome (the version gate returns false): the browser that
    // the updater starts must find this copy ending, and wait for it, instead of bringing it forward.
    DeclareEnding();
    FinishUpdateSequence(result);
}
