/*
 * Keeps the line registration and the state of the current call, fed from two threads. A datagram
 * enters on the receive thread through the socket's hook, WithAttachedLink and ReceiveDatagram,
 * which updates the registration flag, queues the text and posts WM_DATAGRAM; the link's thread
 * then drains the queue and tells the listener. A call's end makes one more round through
 * WM_RECORD_TELL. Registration is a loop between RegisterPhone and its timer.
 */
#include "callcenter/callcenterlink.h"

#include "base/messageids.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "callcenter/agentphones.h"
#include "callcenter/dovrinsocket.h"
#include "callcenter/protocol.h"

namespace {

// The receive thread and the dial entry reach the session's link through this pointer. The lock is held
// for the whole use, so Detach (the link's thread) cannot free the link under a running hook.
std::mutex g_linkMutex;
CCallCenterLink* g_pAttachedLink = nullptr;

} // namespace

// Defined after the mutex and the pointer that its hook uses, so at exit it is destroyed, and its
// receive thread stopped, before them.
CDovrinSocket g_callCenterSocket([](const std::string& ip, const std::string& text) {
    WithAttachedLink([&](CCallCenterLink& link) { link.ReceiveDatagram(ip, text); });
});

// The mutex is not recursive: work must not call this function again, directly or through
// DialFromUrl.
bool WithAttachedLink(const std::function<void(CCallCenterLink&)>& work)
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    if (!g_pAttachedLink)
        return false;
    work(*g_pAttachedLink);
    return true;
}

// The handle is registered before the link is published under the lock, so a hook that finds the
// link also finds a handle to post to.
CCallCenterLink::CCallCenterLink(ILinkListener& listener)
    : m_listener(listener), m_handle(platform::RegisterWindow(this))
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    g_pAttachedLink = this;
}

CCallCenterLink::~CCallCenterLink()
{
    Detach();
}

void CCallCenterLink::Detach()
{
    {
        std::lock_guard<std::mutex> lock(g_linkMutex);
        // A later link may have taken the place already; its pointer must stay.
        if (g_pAttachedLink == this)
            g_pAttachedLink = nullptr;
    }
    if (m_handle == platform::kNoWindow)
        return;
    // Runs outside the lock: with the pointer gone, no hook reaches this link or reads its handle
    // any more.
    platform::UnregisterWindow(m_handle);
    m_handle = platform::kNoWindow;
}

std::intptr_t CCallCenterLink::OnWindowMessage(unsigned message, std::uintptr_t, std::intptr_t)
{
    if (message == WM_DATAGRAM)
        ProcessDatagrams();
    else if (message == WM_RECORD_TELL)
        ReportCallRecord();
    return 0;
}

void CCallCenterLink::OnWindowTimer(unsigned id)
{
    if (id == TIMER_REGISTER)
        OnRegisterTimer();
}

bool CCallCenterLink::RegisterPhone(std::string lineNumber)
{
    lineNumber = TrimSpace(lineNumber);
    if (lineNumber.empty())
        return false;
    if (IsRegistered())
        return true;
    // The timer starts and the try is counted before the send, so a datagram that could not go out
    // is retried like one that got no answer.
    platform::SetTimer(m_handle, TIMER_REGISTER, timing::TimerInterval(timing::Periods().registerInterval));
    ++m_nRegisterTries;
    return SendToCallCenter(RegisterMessage(lineNumber, SessionInfo.localport));
}

// With kMaxRegisterTries at 3, the first RegisterPhone makes the count 1, the next two ticks send
// again (2, 3), and the third tick reports the timeout. Both ends of the loop reset the count, so
// a later registration gets all its tries.
void CCallCenterLink::OnRegisterTimer()
{
    platform::KillTimer(m_handle, TIMER_REGISTER);
    if (IsRegistered()) {
        m_nRegisterTries = 0;
    } else if (m_nRegisterTries < kMaxRegisterTries) {
        RegisterPhone(AgentLineNumber());
    } else {
        m_nRegisterTries = 0;
        std::string phone, fenji;
        GetAgentPhones(phone, fenji);
        OpLog(L"line registration of %s-%s at %s:%s: timed out after %d tries", WideFromUtf8(MaskedNumber(phone)),
              WideFromUtf8(MaskedNumber(fenji)), WideFromUtf8(SessionInfo.ccip), WideFromUtf8(SessionInfo.serverport),
              kMaxRegisterTries);
        m_listener.OnLinkMessage(
            FormatPrintf(L"注册电话号码【%s-%s】超时，请联系管理员！", {WideFromUtf8(phone), WideFromUtf8(fenji)}));
    }
}

// Receive thread, under the attached-link lock.
void CCallCenterLink::ReceiveDatagram(const std::string& ip, const std::string& text)
{
    if (ip != SessionInfo.ccip || m_handle == platform::kNoWindow)
        return;
    // The operations log hears of changes only: a server may confirm a registration again and again.
    if (text.find("<MsgType>9001</MsgType>") != std::string::npos) {
        if (!m_bRegistered.exchange(true))
            OpLog(L"line registered at %s:%s, the agent's line %s", WideFromUtf8(ip),
                  WideFromUtf8(SessionInfo.serverport), WideFromUtf8(MaskedNumber(AgentLineNumber())));
    } else if (text.find("<MsgType>9002</MsgType>") != std::string::npos) {
        if (m_bRegistered.exchange(false))
            OpLog(L"line registration withdrawn by %s:%s, the agent's line %s", WideFromUtf8(ip),
                  WideFromUtf8(SessionInfo.serverport), WideFromUtf8(MaskedNumber(AgentLineNumber())));
    }
    // Pushed before the message is posted, so the handler that the message wakes finds the text.
    m_datagrams.Push(text, true);
    // The listener hears of the new state on the link's thread, when this message is handled.
    platform::PostMessage(m_handle, WM_DATAGRAM, 0, 0);
}

void CCallCenterLink::ProcessDatagrams()
{
    // Comes before the empty check because one message can drain the texts of several: if two
    // datagrams are queued before the first WM_DATAGRAM is handled, the second finds nothing, yet
    // the flag may have changed since.
    m_listener.OnLinkStateChanged();
    if (m_datagrams.GetCount() == 0)
        return;
    std::string text;
    while (m_datagrams.Pop(text)) {
        const long long type = MessageType(text);
        switch (type) {
        case MSG_CALL_GUID:
            m_strTellGuid = TrimSpace(TextBetween(text, "<TellGUID>", "</TellGUID>"));
            m_bCallInProgress = true;
            OpLog(L"call %s started (6003)", WideFromUtf8(m_strTellGuid));
            m_listener.OnCallStarted();
            break;
        case MSG_CALL_ENDED:
        case MSG_CALL_ENDED_OTHER:
            OpLog(L"call %s ended (%d)", WideFromUtf8(m_strTellGuid), static_cast<int>(type));
            m_bCallInProgress = false;
            // Posted rather than called, so the record is reported from a message of its own,
            // after this loop and OnCallEnded.
            platform::PostMessage(m_handle, WM_RECORD_TELL, 0, 0);
            m_listener.OnCallEnded();
            break;
        case MSG_ACKNOWLEDGE: // recognised; nothing to do
        default:
            break;
        }
    }
}

// The record id is read under its mutex since a dial may replace it on another thread; the GUID
// needs none, as only the link's thread touches it.
void CCallCenterLink::ReportCallRecord()
{
    const std::string recId = RecId();
    OpLog(L"call %s reported to the page for record %s", WideFromUtf8(m_strTellGuid), WideFromUtf8(recId));
    m_listener.OnCallRecord(recId, m_strTellGuid);
}

void CCallCenterLink::NoteDial(const std::string& recId)
{
    {
        std::lock_guard<std::mutex> lock(m_recIdMutex);
        m_strRecId = recId;
    }
    m_bCallInProgress = true;
}

std::string CCallCenterLink::RecId() const
{
    std::lock_guard<std::mutex> lock(m_recIdMutex);
    return m_strRecId;
}
