#pragma once

#include "callcenter/callcenterlink.h"
#include "ui/callnotices.h"
#include "ui/framework/wndbaseex.h"
#include "ui/webdlg.h"

#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

// The program's one main window (layout "main.xml"): a thin title bar with the title, the status line,
// the notice that the internet cannot be reached, refresh, minimise, maximise, restore and close, above
// the browser that shows the back office. Created hidden at start-up; it opens the login window, and
// after a successful sign-in (WM_SIGNIN_DONE 0) becomes the visible, maximised working window through
// AfterSignIn. It owns the state of the call-centre link (CCallCenterLink), shows a notification-area
// icon, and writes the browser's cookies of the back office to "<login name>.cookie" when it goes.
// Closing it ends the program. Everything runs on the GUI thread.
class CMainWnd : public CWndBaseEx, public CCallCenterLink
{
public:
    CMainWnd(const std::wstring& skinFile, const std::wstring& className);
    ~CMainWnd() override;

    // The back-office sign-in after a successful sign-in: shows the window maximised, keeps the
    // endpoints in the agent's settings file, signs into the back office over HTTP, hands its cookies to
    // the browser, opens the start page, asks for the agent's numbers, then opens the call-centre link
    // and registers the line. Ends the program (after its message) when the back office names no start
    // page. Blocks the window while its requests run.
    void AfterSignIn();

    // Rebuilds the status line label_info from SessionInfo, the registration state and the user-phone
    // answer.
    void UpdateStatusLine() override;
    // The status line's text as UpdateStatusLine sets it.
    std::wstring StatusLineText() const;

    bool IsLinkOpen() const { return m_bLinkOpen; }
    // Whether the window has become the working window of a signed-in agent.
    bool HasSignedIn() const { return m_bSignedIn; }
    CWebDlg& WebDlg() { return m_webDlg; }

protected:
    void OnFinalMessage() override;
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    std::intptr_t OnKeyDown(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& bHandled) override;
    std::intptr_t HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                      bool& bHandled) override;
    void OnTimer(unsigned id) override;
    // "MianWeb" (any case) becomes the host of the browser widget; everything else is left out.
    CControlUI* CreateControl(const std::wstring& className) override;

    void RunRecordTellScript(std::string recId, std::string tellGuid) override;
    void ShowLinkMessage(const std::wstring& text) override;
    void OnCallStarted() override;
    void OnCallEnded() override;

private:
    void AddTrayIcon();
    void OnTrayClick();
    void SetContentInset(const wchar_t* inset);
    void SetTitle(const std::wstring& title);
    void OpenCallCenterLink();
    // Every close of the window passes here: while a call is in progress the agent is asked first.
    // False when the window stays.
    bool ConfirmClose();

    bool m_bLinkOpen = false;
    std::string m_strUserId;
    std::string m_strSeatId;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<QMenu> m_trayMenu; // the icon's context menu (ui/traymenu.h)
    CWebDlg m_webDlg;
    CCallNotices m_callNotices;
    bool m_bRefreshing = false;
    bool m_bAskingClose = false;
    bool m_bSignedIn = false;
    bool m_bEndingSession = false; // WM_END_SESSION arrived: close without asking
};

// The program's main window while it exists; set and cleared by the start-up shell.
extern CMainWnd* g_pMainWnd;
