#pragma once

// Errors in callcenter/: sends and registrations return false when nothing went out; what the agent must
// know is shown through the link's ShowLinkMessage hook. A malformed datagram is dropped. Nothing throws.

#include "base/synccontainers.h"
#include "platform/windowmessages.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// The call-centre protocol state and operations of the main window. CMainWnd derives from it (or holds
// a subclass), implements the three hooks and wires its messages and timer:
//   WM_DATAGRAM -> ProcessDatagrams, WM_RECORD_TELL -> ReportCallRecord, TIMER_REGISTER -> OnRegisterTimer.
// AttachWindow makes it the link that the receive hook (CDovrinSocket) and DialFromUrl reach.
class CCallCenterLink
{
public:
    static constexpr int kMaxRegisterTries = 3;

    CCallCenterLink() = default;
    // Detaches; waits for a receive hook or dial request that is using this link right now.
    virtual ~CCallCenterLink();
    CCallCenterLink(const CCallCenterLink&) = delete;
    CCallCenterLink& operator=(const CCallCenterLink&) = delete;

    // Window thread. The link posts WM_DATAGRAM / WM_RECORD_TELL and runs TIMER_REGISTER on window.
    // One link is attached at a time; attaching replaces the previous one.
    void AttachWindow(platform::WindowHandle window);
    // Window thread, before the window goes: from here on received datagrams and dial requests are
    // dropped.
    void DetachWindow();

    // Window thread. Sends one 8001 for the trimmed number and (re)starts TIMER_REGISTER. False for an
    // empty number (nothing sent, no timer); true when already registered (nothing sent); else whether
    // the datagram went out.
    bool RegisterPhone(std::string lineNumber);
    // Window thread, when TIMER_REGISTER fires: re-sends up to three tries, then shows the timeout text.
    void OnRegisterTimer();
    // Window thread, on WM_DATAGRAM: refreshes the status line, then handles every queued text.
    void ProcessDatagrams();
    // Window thread, on WM_RECORD_TELL: hands the last record id and call GUID to the page.
    void ReportCallRecord();

    // Receive thread (through CDovrinSocket): the receive hook. Texts from any address but
    // SessionInfo.ccip are dropped; the rest set the registration flag, are queued and posted.
    void ReceiveDatagram(const std::string& ip, const std::string& text);

    // The record id of the last dial request; written by DialFromUrl, read by ReportCallRecord.
    void SetRecId(const std::string& recId);
    std::string RecId() const;

    bool IsRegistered() const { return m_bRegistered.load() != 0; }

    // A call is in progress from its dial request (or the server's 6003 for it) until the server reports
    // its end (6007, 6008): closing the window then would lose its record. Any thread.
    void NoteCallStarted() { m_bCallInProgress = true; }
    bool IsCallInProgress() const { return m_bCallInProgress.load(); }

    // Written by the receive thread, read on the window thread.
    std::atomic<int> m_bRegistered{0};
    // Window thread only.
    int m_nRegisterTries = 0;
    CSyncList<std::string> m_datagrams;
    // Window thread only.
    std::string m_strTellGuid;

protected:
    // Window thread. The main window runs CWebDlg::RunRecordTellScript with these two values.
    virtual void RunRecordTellScript(std::string recId, std::string tellGuid) = 0;
    // Window thread. The main window shows the text in its skinned message box (type 0, OK only).
    virtual void ShowLinkMessage(const std::wstring& text) = 0;
    // Window thread. The main window rebuilds its status line (it reads IsRegistered()).
    virtual void UpdateStatusLine() = 0;
    // The server reported a call's start (6003) or end (6007, 6008); runs on the window's thread after the
    // link's own state has changed. Nothing by default.
    virtual void OnCallStarted() {}
    virtual void OnCallEnded() {}

private:
    platform::WindowHandle m_window = platform::kNoWindow; // guarded by the attached-link lock
    // Guards m_strRecId: the dial entry may run on a browser request thread.
    mutable std::mutex m_recIdMutex;
    std::string m_strRecId;
    std::atomic<bool> m_bCallInProgress{false};
};

// Runs work with the attached link while holding the lock that DetachWindow takes, so the link cannot go
// away meanwhile. False (work not run) when no link is attached. work must not attach or detach.
bool WithAttachedLink(const std::function<void(CCallCenterLink&)>& work);
