#pragma once

#include "callcenter/agentsession.h"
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
// after a successful sign-in (WM_SIGNIN_DONE 0) becomes the visible, maximised working window and starts
// the agent's session (CAgentSession), whose steps and call-centre link it shows: the status line, the
// session's messages, the browser's part of the sign-in. It shows a notification-area icon, and writes
// the browser's cookies of the back office to "<login name>.cookie" when it goes. Closing it ends the
// program. Everything runs on the GUI thread.
class CMainWnd : public CWndBaseEx, private ISessionView
{
public:
    CMainWnd(const std::wstring& skinFile, const std::wstring& className);
    ~CMainWnd() override;

    // Rebuilds the status line label_info from what the session reports.
    void UpdateStatusLine();

    // Whether the window has become the working window of a signed-in agent.
    bool HasSignedIn() const { return m_bSignedIn; }
    CWebDlg& WebDlg() { return m_webDlg; }
    CAgentSession& Session() { return m_session; }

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

    // What the session reports.
    void OnSessionStatus() override;
    bool HandCookiesToBrowser(const std::string& host, const std::string& pairs) override;
    void OpenStartPage(const std::string& url) override;
    void ShowSessionMessage(const std::wstring& text) override;
    void EndAfterRefusal(const std::wstring& text) override;
    void RunRecordTellScript(const std::string& recId, const std::string& tellGuid) override;
    void OnCallStarted() override;
    void OnCallEnded() override;

private:
    // Shows the window maximised as the signed-in agent's, once.
    void ShowWorkingWindow();
    void AddTrayIcon();
    void OnTrayClick();
    void SetContentInset(const wchar_t* inset);
    void SetTitle(const std::wstring& title);
    // Every close of the window passes here: while a call is in progress the agent is asked first.
    // False when the window stays.
    bool ConfirmClose();

    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<QMenu> m_trayMenu; // the icon's context menu (ui/traymenu.h)
    CWebDlg m_webDlg;
    CCallNotices m_callNotices;
    CAgentSession m_session{*this};
    bool m_bRefreshing = false;
    bool m_bAskingClose = false;
    bool m_bSignedIn = false;
    bool m_bEndingSession = false; // WM_END_SESSION arrived: close without asking
};

// The program's main window while it exists; set and cleared by the start-up shell.
extern CMainWnd* g_pMainWnd;
