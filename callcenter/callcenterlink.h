#pragma once

// Errors in callcenter/: sends and registrations return false when nothing went out; what the agent must
// know is handed to the listener (ILinkListener, ISessionView) to show. A malformed datagram is dropped.
// Nothing throws.

#include "base/synccontainers.h"
#include "platform/windowmessages.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// What the call-centre link reports, on the thread that made the link.
class ILinkListener
{
public:
    virtual ~ILinkListener() = default;
    // A received datagram has been handled: the registration state (IsRegistered) may have changed.
    virtual void OnLinkStateChanged() = 0;
    // The server reported the end of a call: the record id of the last dial request and the call GUID of
    // the last 6003, for the page's record/tell script.
    virtual void OnCallRecord(const std::string& recId, const std::string& tellGuid) = 0;
    // A text the agent must read (OK only): the registration timeout.
    virtual void OnLinkMessage(const std::wstring& text) = 0;
    // The server reported a call's start (6003) or end (6007, 6008), after the link's own state has changed.
    // Nothing by default.
    virtual void OnCallStarted() {}
    virtual void OnCallEnded() {}
};

// The call-centre protocol of the agent's session: line registration with its retries, received datagrams,
// the record id of the last dial and the GUID of the call in progress. Its messages (WM_DATAGRAM,
// WM_RECORD_TELL) and its timer (TIMER_REGISTER) arrive on a message handle of its own, on the thread that
// made it, which runs a Qt event loop. While it lives and until Detach it is the link that the receive
// hook of the call-centre socket and DialFromUrl reach; a later link takes that place from an earlier one.
class CCallCenterLink final : private platform::MessageReceiver
{
public:
    static constexpr int kMaxRegisterTries = 3;

    explicit CCallCenterLink(ILinkListener& listener);
    // Detaches; waits for a receive hook or dial request that is using this link right now.
    ~CCallCenterLink() override;
    CCallCenterLink(const CCallCenterLink&) = delete;
    CCallCenterLink& operator=(const CCallCenterLink&) = delete;

    // From here on received datagrams and dial requests pass this link by, and its timer and pending
    // messages are dropped. Idempotent.
    void Detach();

    // Sends one 8001 for the trimmed number and (re)starts TIMER_REGISTER, which re-sends up to three
    // tries in all and then reports the timeout text. False for an empty number (nothing sent, no timer);
    // true when already registered (nothing sent); else whether the datagram went out.
    bool RegisterPhone(std::string lineNumber);
    bool IsRegistered() const { return m_bRegistered.load(); }

    // A call is in progress from its dial request (or the server's 6003 for it) until the server reports
    // its end (6007, 6008): closing the window then would lose its record. Any thread.
    bool IsCallInProgress() const { return m_bCallInProgress.load(); }
    // The record id of the last dial request. Any thread.
    std::string RecId() const;

    // The receive hook, on the receive thread: texts from any address but SessionInfo.ccip are dropped;
    // the rest set the registration flag, are queued and handled on the link's thread.
    void ReceiveDatagram(const std::string& ip, const std::string& text);
    // The dial entry, on any thread, for a dial request that goes out: its record id (empty when it had
    // none) replaces the last one, and a call is in progress.
    void NoteDial(const std::string& recId);

private:
    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnWindowTimer(unsigned id) override;
    void OnRegisterTimer();
    void ProcessDatagrams();
    void ReportCallRecord();

    ILinkListener& m_listener;
    // The link's own message handle; kNoWindow once detached. Read by the receive thread only while the
    // link is attached, under the attached-link lock.
    platform::WindowHandle m_handle = platform::kNoWindow;
    std::atomic<bool> m_bRegistered{false}; // written by the receive thread
    int m_nRegisterTries = 0;
    CSyncList<std::string> m_datagrams;
    std::string m_strTellGuid;
    // Guards m_strRecId: the dial entry may run on a browser request thread.
    mutable std::mutex m_recIdMutex;
    std::string m_strRecId;
    std::atomic<bool> m_bCallInProgress{false};
};

// Runs work with the attached link while holding the lock that Detach takes, so the link cannot go away
// meanwhile. False (work not run) when no link is attached. work must not attach or detach.
bool WithAttachedLink(const std::function<void(CCallCenterLink&)>& work);
