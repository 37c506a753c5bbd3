#include "ui/mainwnd.h"

#include "base/fileutil.h"
#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "browser/cookiebridge.h"
#include "callcenter/agentphones.h"
#include "callcenter/dovrinsocket.h"
#include "callcenter/protocol.h"
#include "net/backofficesignin.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/installjournal.h"
#include "platform/profile.h"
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

const wchar_t* const kSignInRefusedOnline = L"请求不到要前往的链接地址，用户名或密码可能不正确，软件将退出！";
const wchar_t* const kCloseDuringCall = L"正在通话中，现在关闭将丢失本次通话的记录。确定要关闭吗？";
const wchar_t* const kSignInRefusedOffline = L"无法连接外网，直接登录内网时用户名或密码可能不正确，软件将退出！";

void WriteUserSetting(const std::wstring& iniPath, const wchar_t* key, const std::string& value)
{
    platform::WriteProfileString(iniPath, L"MAIN", key, WideFromUtf8(value));
}

} // namespace

CMainWnd* g_pMainWnd = nullptr;

CMainWnd::CMainWnd(const std::wstring& skinFile, const std::wstring& className) : CWndBaseEx(skinFile, className) {}

CMainWnd::~CMainWnd() = default;

void CMainWnd::InitWindow()
{
    CWndBaseEx::InitWindow();
    AttachWindow(GetHWND());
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
    m_callNotices.CallStarted(GetWidget(), m_trayIcon);
}

void CMainWnd::OnCallEnded()
{
    m_callNotices.CallEnded(GetWidget(), m_trayIcon);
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
    } else if (id == TIMER_REGISTER) {
        OnRegisterTimer();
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
    if (message == WM_CLOSE && !m_bEndingSession && !ConfirmClose()) {
        bHandled = true;
        return 0;
    }
    switch (message) {
    case WM_DATAGRAM:
        ProcessDatagrams();
        bHandled = true;
        return 0;
    case WM_RECORD_TELL:
        ReportCallRecord();
        break;
    case WM_TRAYICON:
        if (lParam == kTrayLeftButtonUp)
            OnTrayClick();
        bHandled = true;
        return 0;
    case WM_SIGNIN_DONE:
        if (wParam == 0)
            AfterSignIn();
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
    if (!IsCallInProgress())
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

std::wstring CMainWnd::StatusLineText() const
{
    std::string phone;
    std::string fenji;
    GetAgentPhones(phone, fenji);
    const std::wstring testSuffix = g_bDebug ? L" | 测试版" : L"";
    if (phone.empty() && fenji.empty())
        return FormatPrintf(
            L"[未配置座机号 | 未注册呼叫 | 内网地址 http://%s | userid %s | seatid %s%s]",
            {WideFromUtf8(SessionInfo.host), WideFromUtf8(m_strUserId), WideFromUtf8(m_strSeatId), testSuffix});
    return FormatPrintf(
        L"[呼叫中心 %s:%s | 本地端口 %s | %s-%s | %s | 内网地址 http://%s | userid %s | seatid %s%s]",
        {WideFromUtf8(SessionInfo.ccip), WideFromUtf8(SessionInfo.serverport), WideFromUtf8(SessionInfo.localport),
         phone.empty() ? std::wstring(L"无座机") : WideFromUtf8(phone),
         fenji.empty() ? std::wstring(L"无分机") : WideFromUtf8(fenji),
         IsRegistered() ? std::wstring(L"注册成功") : std::wstring(L"注册失败"), WideFromUtf8(SessionInfo.host),
         WideFromUtf8(m_strUserId), WideFromUtf8(m_strSeatId), testSuffix});
}

void CMainWnd::UpdateStatusLine()
{
    if (CControlUI* label = FindControl(L"label_info"))
        label->SetText(StatusLineText());
}

void CMainWnd::AfterSignIn()
{
    QWidget* widget = GetWidget();
    if (widget && !widget->isVisible()) {
        m_bSignedIn = true;
        ShowMaximized();
        SetTitle(FormatPrintf(L"[%s] - %s - [版本 %s]",
                              {WideFromUtf8(SessionInfo.loginname), g_strAppTitle, WideFromUtf8(g_version)}));
        SetContentInset(L"0,0,0,0");
        if (CControlUI* netTip = FindControl(L"label_nettip"))
            netTip->SetVisible(!g_bOnline);
    }

    const std::wstring iniPath = UserIniPath(WideFromUtf8(SessionInfo.loginname));
    WriteUserSetting(iniPath, L"ccip", SessionInfo.ccip);
    WriteUserSetting(iniPath, L"localip", SessionInfo.host);
    WriteUserSetting(iniPath, L"serverport", SessionInfo.serverport);
    WriteUserSetting(iniPath, L"localport", SessionInfo.localport);

    CBackOfficeSignIn backOffice(SessionInfo.host, Utf8FromWide(g_strDataDir + kWorkingCookieName));
    backOffice.OpenEntryPage();
    const std::string startPage = backOffice.SignIn(SessionInfo.loginname, SessionInfo.password);
    if (startPage.empty()) {
        ShowMessageBox(GetHWND(), g_bOnline ? kSignInRefusedOnline : kSignInRefusedOffline, MB_TYPE_OK);
        if (IsWindow())
            Close(IDOK);
        return;
    }

    // Returns once the browser's cookie store holds the session. Its wait runs the event loop, in which
    // the agent may close the window: then nothing more is opened, asked or registered for it.
    CookieBridge().ImportCookies(SessionInfo.host, backOffice.CookiePairs());
    if (!IsWindow())
        return;
    m_webDlg.LoadUrl(StartPageUrl(SessionInfo.host, startPage));
    m_webDlg.ResizeBrowser();

    // The page may already dial while the numbers change: they go through the agent-phone lock.
    SUserPhone numbers;
    GetAgentPhones(numbers.phone, numbers.fenji);
    numbers.userId = m_strUserId;
    numbers.seatId = m_strSeatId;
    if (backOffice.QueryUserPhone(SessionInfo.loginname, SessionInfo.password, numbers)) {
        SetAgentPhones(numbers.phone, numbers.fenji);
        m_strUserId = numbers.userId;
        m_strSeatId = numbers.seatId;
    }

    std::string phone;
    std::string fenji;
    GetAgentPhones(phone, fenji);
    if (!phone.empty() || !fenji.empty()) {
        WriteUserSetting(iniPath, L"telnum", phone);
        WriteUserSetting(iniPath, L"fenji", fenji);
        if (!m_bLinkOpen)
            OpenCallCenterLink();
    }
    UpdateStatusLine();
}

void CMainWnd::OpenCallCenterLink()
{
    const long long port = ReadDecimal(SessionInfo.localport);
    if (port >= 0 && port <= 65535 && g_callCenterSocket.Open(static_cast<int>(port))) {
        m_bLinkOpen = true;
        RegisterPhone(AgentLineNumber());
        return;
    }
    // A second copy of the program holds the same local port.
    ShowMessageBox(GetHWND(), FormatPrintf(L"连接callcenter失败，请检查是否开启了多个%s程序！", {g_strAppTitle}),
                   MB_TYPE_OK);
}

void CMainWnd::RunRecordTellScript(std::string recId, std::string tellGuid)
{
    m_webDlg.RunRecordTellScript(recId, tellGuid);
}

void CMainWnd::ShowLinkMessage(const std::wstring& text)
{
    ShowMessageBox(GetHWND(), text, MB_TYPE_OK);
}

void CMainWnd::OnFinalMessage()
{
    // From here on neither datagrams nor dial requests reach this window.
    DetachWindow();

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
