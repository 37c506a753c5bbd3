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

// The receive thread and the dial entry reach the main window's link through this pointer. The lock is
// held for the whole use, so DetachWindow (window thread) cannot free the link under a running hook.
std::mutex g_linkMutex;
CCallCenterLink* g_pAttachedLink = nullptr;

} // namespace

CDovrinSocket g_callCenterSocket([](const std::string& ip, const std::string& text) {
    WithAttachedLink([&](CCallCenterLink& link) { link.ReceiveDatagram(ip, text); });
});

bool WithAttachedLink(const std::function<void(CCallCenterLink&)>& work)
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    if (!g_pAttachedLink)
        return false;
    work(*g_pAttachedLink);
    return true;
}

CCallCenterLink::~CCallCenterLink()
{
    DetachWindow();
}

void CCallCenterLink::AttachWindow(platform::WindowHandle window)
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    if (g_pAttachedLink && g_pAttachedLink != this)
        g_pAttachedLink->m_window = platform::kNoWindow;
    m_window = window;
    g_pAttachedLink = this;
}

void CCallCenterLink::DetachWindow()
{
    platform::WindowHandle window = platform::kNoWindow;
    {
        std::lock_guard<std::mutex> lock(g_linkMutex);
        if (g_pAttachedLink == this)
            g_pAttachedLink = nullptr;
        window = m_window;
        m_window = platform::kNoWindow;
    }
    if (window != platform::kNoWindow)
        platform::KillTimer(window, TIMER_REGISTER);
}

bool CCallCenterLink::RegisterPhone(std::string lineNumber)
{
    lineNumber = TrimSpace(lineNumber);
    if (lineNumber.empty())
        return false;
    if (IsRegistered())
        return true;
    platform::SetTimer(m_window, TIMER_REGISTER, timing::TimerInterval(timing::Periods().registerInterval));
    ++m_nRegisterTries;
    return SendToCallCenter(RegisterMessage(lineNumber, SessionInfo.localport));
}

void CCallCenterLink::OnRegisterTimer()
{
    platform::KillTimer(m_window, TIMER_REGISTER);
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
        ShowLinkMessage(
            FormatPrintf(L"注册电话号码【%s-%s】超时，请联系管理员！", {WideFromUtf8(phone), WideFromUtf8(fenji)}));
    }
}

// Receive thread, under the attached-link lock.
void CCallCenterLink::ReceiveDatagram(const std::string& ip, const std::string& text)
{
    if (ip != SessionInfo.ccip || m_window == platform::kNoWindow)
        return;
    // The operations log hears of changes only: a server may confirm a registration again and again.
    if (text.find("<MsgType>9001</MsgType>") != std::string::npos) {
        if (m_bRegistered.exchange(1) == 0)
            OpLog(L"line registered at %s:%s, the agent's line %s", WideFromUtf8(ip),
                  WideFromUtf8(SessionInfo.serverport), WideFromUtf8(MaskedNumber(AgentLineNumber())));
    } else if (text.find("<MsgType>9002</MsgType>") != std::string::npos) {
        if (m_bRegistered.exchange(0) != 0)
            OpLog(L"line registration withdrawn by %s:%s, the agent's line %s", WideFromUtf8(ip),
                  WideFromUtf8(SessionInfo.serverport), WideFromUtf8(MaskedNumber(AgentLineNumber())));
    }
    m_datagrams.Push(text, true);
    // The status line is refreshed on the window thread, when this message is handled.
    platform::PostMessage(m_window, WM_DATAGRAM, 0, 0);
}

void CCallCenterLink::ProcessDatagrams()
{
    UpdateStatusLine();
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
            OnCallStarted();
            break;
        case MSG_CALL_ENDED:
        case MSG_CALL_ENDED_OTHER:
            OpLog(L"call %s ended (%d)", WideFromUtf8(m_strTellGuid), static_cast<int>(type));
            m_bCallInProgress = false;
            platform::PostMessage(m_window, WM_RECORD_TELL, 0, 0);
            OnCallEnded();
            break;
        case MSG_ACKNOWLEDGE: // recognised; nothing to do
        default:
            break;
        }
    }
}

void CCallCenterLink::ReportCallRecord()
{
    const std::string recId = RecId();
    OpLog(L"call %s reported to the page for record %s", WideFromUtf8(m_strTellGuid), WideFromUtf8(recId));
    RunRecordTellScript(recId, m_strTellGuid);
}

void CCallCenterLink::SetRecId(const std::string& recId)
{
    std::lock_guard<std::mutex> lock(m_recIdMutex);
    m_strRecId = recId;
}

std::string CCallCenterLink::RecId() const
{
    std::lock_guard<std::mutex> lock(m_recIdMutex);
    return m_strRecId;
}
