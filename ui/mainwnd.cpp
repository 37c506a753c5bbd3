#include "ui/mainwnd.h"

#include "base/fileutil.h"
#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "browser/cookiebridge.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/installjournal.h"
#include "storage/appconfig.h"
#include "storage/datafiles.h"
#include "ui/framework/label.h"
#include "ui/framework/messageloop.h"
#include "ui/loginwnd.h"
#include "ui/messagebox.h"
#include "ui/traymenu.h"
#include "ui/wndui.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// The mouse message of WM_TRAYICON that acts: the left button released.
constexpr std::intptr_t kTrayLeftButtonUp = 0x202;

const wchar_t* const kCloseDuringCall = L"正在通话中，现在关闭将丢失本次通话的记录。确定要关闭吗？";

} // namespace

CMainWnd* g_pMainWnd = nullptr;

CMainWnd::CMainWnd(const std::wstring& skinFile, const std::wstring& className) : CWndBaseEx(skinFile, className) {}

CMainWnd::~CMainWnd() = default;

void CMainWnd::InitWindow()
{
    CWndBaseEx::InitWindow();
    AddTrayIcon();

    // Leftovers of earlier upgrades: files moved aside while they were in use. An installation that a kill
    // left unfinished is completed first, and while one runs nothing of it is touched.
    if (platform::SettleUnfinishedInstall(AnsiFromWide(g_strProgramDir))) {
        DeleteFilesInTree(g_strProgramDir, L"[seattmpfile]");
        DeleteFilesInTree(g_strProgramDir, L"[tmpfile]");
    }

    SetTitle(FormatPrintf(L"%s - [版本 %s]", {g_strAppTitle, WideFromUtf8(g_version)}));
    platform::CreateDirectoryLevel("log", false);
    SetTimer(TIMER_OPEN_LOGIN, timing::TimerInterval(timing::Periods().openLoginDelay));
}

void CMainWnd::OnCallStarted()
{
    m_callNotices.CallStarted(GetWidget(), m_trayIcon.get());
}

void CMainWnd::OnCallEnded()
{
    m_callNotices.CallEnded(GetWidget(), m_trayIcon.get());
}

void CMainWnd::AddTrayIcon()
{
    SetIcon(128);
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    m_trayIcon = std::make_unique<QSystemTrayIcon>(widget->windowIcon());
    m_trayIcon->setToolTip(QString::fromStdWString(g_strAppTitle));
    QObject::connect(m_trayIcon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            SendMessage(WM_TRAYICON, 128, kTrayLeftButtonUp);
    });
    m_trayMenu = CreateTrayMenu(
        [this] {
            if (QWidget* window = GetWidget()) {
                // Back from the taskbar as it was, maximised or not.
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                window->show();
                window->raise();
                window->activateWindow();
            }
        },
        [this] { Close(2); }); // as the close button does
    m_trayIcon->setContextMenu(m_trayMenu.get());
    m_trayIcon->show();
}

void CMainWnd::SetTitle(const std::wstring& title)
{
    if (m_pTitle)
        m_pTitle->SetAttribute(L"text", title);
    SetWindowText(title);
}

void CMainWnd::SetContentInset(const wchar_t* inset)
{
    if (CControlUI* content = FindControl(L"vlayout_main"))
        content->SetAttribute(L"inset", inset);
}

void CMainWnd::OnTimer(unsigned id)
{
    if (id == TIMER_OPEN_LOGIN) {
        KillTimer(TIMER_OPEN_LOGIN);
        // Returns when the login window has gone; what follows arrives as WM_SIGNIN_DONE, or as the
        // WM_CLOSE with which the login window ends the program.
        RunLoginWindow(GetHWND());
    }
}

std::intptr_t CMainWnd::HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                            bool& bHandled)
{
    if (message == WM_END_SESSION) {
        // Nobody is there to answer a question: the session is ending. A box or the login window may be
        // waiting in a modal run, with code below it that still uses its window: the waits end first, and
        // the windows go once they have unwound.
        m_bEndingSession = true;
        if (ModalRunsWaiting() > 0) {
            StopModalRuns();
            PostMessage(WM_END_SESSION, 0, 0);
        } else {
            Close(IDOK);
        }
        bHandled = true;
        return 0;
    }
    if (message == WM_CLOSE) {
        if (!m_bEndingSession && !ConfirmClose()) {
            bHandled = true;
            return 0;
        }
        // The window goes: the session's answers still on their way report nothing more.
        m_session.End();
    }
    switch (message) {
    case WM_TRAYICON:
        if (lParam == kTrayLeftButtonUp)
            OnTrayClick();
        bHandled = true;
        return 0;
    case WM_SIGNIN_DONE:
        if (wParam == 0) {
            ShowWorkingWindow();
            m_session.Start();
        }
        bHandled = true;
        return 0;
    default:
        break;
    }
    if (bHandled)
        return 0;
    return CWndBaseEx::HandleCustomMessage(message, wParam, lParam, bHandled);
}

bool CMainWnd::ConfirmClose()
{
    // A second close request while the question is open waits for its answer.
    if (m_bAskingClose)
        return false;
    if (!m_session.Link().IsCallInProgress())
        return true;
    m_bAskingClose = true;
    const int answer = ShowMessageBox(GetHWND(), kCloseDuringCall, MB_TYPE_OKCANCEL);
    m_bAskingClose = false;
    return answer != IDCANCEL;
}

void CMainWnd::OnTrayClick()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    if (widget->isMinimized()) {
        widget->showNormal();
        widget->raise();
        widget->activateWindow();
    } else if (!widget->isVisible()) {
        widget->show();
        widget->raise();
        widget->activateWindow();
    } else {
        widget->hide();
    }
}

void CMainWnd::OnClick(TNotifyUI& msg)
{
    if (msg.sName == L"maxbtn") {
        // No border line while maximised.
        SetContentInset(L"0,0,0,0");
    } else if (msg.sName == L"minbtn" || msg.sName == L"restorebtn") {
        SetContentInset(L"1,1,1,1");
    } else if (msg.sName == L"refreshbtn") {
        if (m_bRefreshing)
            return;
        m_bRefreshing = true;
        m_webDlg.LoadUrl(std::string());
        m_bRefreshing = false;
    }
    CWndBaseEx::OnClick(msg);
}

std::intptr_t CMainWnd::OnKeyDown(unsigned /*message*/, std::uintptr_t wParam, std::intptr_t /*lParam*/,
                                  bool& /*bHandled*/)
{
    if (wParam == VK_F5)
        m_webDlg.LoadUrl(std::string());
    return 0;
}

CControlUI* CMainWnd::CreateControl(const std::wstring& className)
{
    if (QString::fromStdWString(className).compare(QStringLiteral("MianWeb"), Qt::CaseInsensitive) != 0)
        return CWndBaseEx::CreateControl(className);
    return CreateWebControl(m_webDlg, GetWidget());
}

void CMainWnd::UpdateStatusLine()
{
    if (CControlUI* label = FindControl(L"label_info"))
        label->SetText(m_session.StatusLineText());
}

void CMainWnd::ShowWorkingWindow()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->isVisible())
        return;
    m_bSignedIn = true;
    ShowMaximized();
    SetTitle(FormatPrintf(L"[%s] - %s - [版本 %s]",
                          {WideFromUtf8(SessionInfo.loginname), g_strAppTitle, WideFromUtf8(g_version)}));
    SetContentInset(L"0,0,0,0");
    if (CControlUI* netTip = FindControl(L"label_nettip"))
        netTip->SetVisible(!g_bOnline);
}

void CMainWnd::OnSessionStatus()
{
    UpdateStatusLine();
}

bool CMainWnd::HandCookiesToBrowser(const std::string& host, const std::string& pairs)
{
    // Returns once the browser's cookie store holds the session; its wait runs the event loop.
    CookieBridge().ImportCookies(host, pairs);
    return IsWindow();
}

void CMainWnd::OpenStartPage(const std::string& url)
{
    m_webDlg.LoadUrl(url);
    m_webDlg.ResizeBrowser();
}

void CMainWnd::ShowSessionMessage(const std::wstring& text)
{
    ShowMessageBox(GetHWND(), text, MB_TYPE_OK);
}

void CMainWnd::EndAfterRefusal(const std::wstring& text)
{
    ShowMessageBox(GetHWND(), text, MB_TYPE_OK);
    if (IsWindow())
        Close(IDOK);
}

void CMainWnd::RunRecordTellScript(const std::string& recId, const std::string& tellGuid)
{
    m_webDlg.RunRecordTellScript(recId, tellGuid);
}

void CMainWnd::OnFinalMessage()
{
    // From here on neither datagrams nor dial requests reach this window.
    m_session.End();

    // The file holds the back-office session: owner-only. Nobody signed in: there is no agent to name
    // the file after, and no session to keep.
    if (!SessionInfo.loginname.empty()) {
        std::string cookies;
        CookieBridge().ExportCookies(cookies, SessionInfo.host);
        WritePrivateFile(Utf8FromWide(UserFilePath(WideFromUtf8(SessionInfo.loginname), L".cookie")), cookies);
    }

    if (m_trayIcon)
        m_trayIcon->hide();
    m_trayIcon.reset();
    m_trayMenu.reset();

    CWndBaseEx::OnFinalMessage();
    PostQuitMessage(0);
}
