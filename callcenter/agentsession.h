#pragma once

#include "callcenter/callcenterlink.h"
#include "platform/windowmessages.h"

#include <memory>
#include <string>

// What the agent's session asks of the window that shows it, on the session's thread.
class ISessionView
{
public:
    virtual ~ISessionView() = default;
    // The status line's text (CAgentSession::StatusLineText) has changed.
    virtual void OnSessionStatus() = 0;
    // The back office took the agent in: its session cookies (name=value pairs, "a=1;b=2") go to the
    // browser for host. Returns once the browser holds them; false when the window went meanwhile, which
    // ends the session there.
    virtual bool HandCookiesToBrowser(const std::string& host, const std::string& pairs) = 0;
    // Opens the back office's start page in the browser.
    virtual void OpenStartPage(const std::string& url) = 0;
    // Shows a text to the agent (OK only) and returns when the agent has closed it.
    virtual void ShowSessionMessage(const std::wstring& text) = 0;
    // The back office refused the agent: the text is shown, then the program ends.
    virtual void EndAfterRefusal(const std::wstring& text) = 0;
    // The page reports a finished call: the record/tell script with these two values.
    virtual void RunRecordTellScript(const std::string& recId, const std::string& tellGuid) = 0;
    // The server reported a call's start or end. Nothing by default.
    virtual void OnCallStarted() {}
    virtual void OnCallEnded() {}
};

// The agent's working session after the login window has signed the agent in (SessionInfo filled): in
// this order it keeps the call-centre endpoints in the agent's settings file, signs into the back office
// over HTTP, hands the back office's cookies to the browser and opens its start page, asks for the agent's
// numbers, then opens the call-centre socket and registers the line. The HTTP requests run on a worker
// thread; the session's own steps run on the thread that made it (which runs a Qt event loop) as the
// worker's answers arrive there, so that the window stays responsive and shows the progress in the
// status line. The call-centre link lives as long as the session.
class CAgentSession final : private platform::MessageReceiver, private ILinkListener
{
public:
    explicit CAgentSession(ISessionView& view);
    // Ends the session: a request still running finishes on its worker and its answer goes nowhere.
    ~CAgentSession() override;
    CAgentSession(const CAgentSession&) = delete;
    CAgentSession& operator=(const CAgentSession&) = delete;

    // Runs the steps after a successful sign-in; returns at once. A second start (while running, or once
    // done) keeps the settings step, signs in again and neither opens a second socket nor registers twice.
    void Start();
    // The window is going: from here on the session reports nothing, opens nothing and registers nothing,
    // and the link hears no datagram and no dial. Idempotent.
    void End();

    // The status line: empty before Start, the progress of the back-office sign-in while it runs, then
    // the call-centre endpoints, the agent's numbers, the registration state and the back-office ids.
    std::wstring StatusLineText() const;

    bool IsLinkOpen() const { return m_bLinkOpen; }
    CCallCenterLink& Link() { return m_link; }

private:
    struct SBackOffice;
    enum class EStep
    {
        NotStarted,
        SigningIn,    // the entry page and the sign-in form
        AskingPhones, // the user-phone query
        Working
    };

    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnLinkStateChanged() override;
    void OnCallRecord(const std::string& recId, const std::string& tellGuid) override;
    void OnLinkMessage(const std::wstring& text) override;
    void OnCallStarted() override;
    void OnCallEnded() override;

    void OnSignedIn();
    void OnPhones(bool answered);
    void OpenCallCenterLink();
    void Report(EStep step, int attempt);

    ISessionView& m_view;
    platform::WindowHandle m_handle;
    CCallCenterLink m_link;
    std::shared_ptr<SBackOffice> m_backOffice; // shared with the worker that runs its requests
    EStep m_step = EStep::NotStarted;
    int m_nAttempt = 0; // of the request under way
    // Counts the starts: the answers of an earlier start's worker are told apart and dropped.
    std::uintptr_t m_nRun = 0;
    bool m_bEnded = false;
    bool m_bLinkOpen = false;
    std::string m_strUserId;
    std::string m_strSeatId;
};
