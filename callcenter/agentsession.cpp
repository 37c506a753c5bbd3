/*
 * Takes an agent from sign-in to a working call-center link, one step at a time. Start puts the
 * back-office requests on a worker, the worker posts a message when it has an answer, and
 * OnWindowMessage starts the next step on the session's side. The answers travel in a shared
 * SBackOffice; the messages carry just the run number and a small value. The link is opened last,
 * when a phone number is known, and its events are passed on to the view.
 */
#include "callcenter/agentsession.h"

#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/workers.h"
#include "callcenter/agentphones.h"
#include "callcenter/dovrinsocket.h"
#include "callcenter/protocol.h"
#include "net/backofficesignin.h"
#include "platform/profile.h"
#include "storage/appconfig.h"
#include "storage/datafiles.h"

namespace {

const wchar_t* const kSignInRefusedOnline = L"请求不到要前往的链接地址，用户名或密码可能不正确，软件将退出！";
const wchar_t* const kSignInRefusedOffline = L"无法连接外网，直接登录内网时用户名或密码可能不正确，软件将退出！";

void WriteUserSetting(const std::wstring& iniPath, const wchar_t* key, const std::string& value)
{
    platform::WriteProfileString(iniPath, L"MAIN", key, WideFromUtf8(value));
}

} // namespace

// The requests of one start and their answers. The worker writes an answer before it posts its message;
// the session reads it once the message has arrived, and neither touches it while the other may.
struct CAgentSession::SBackOffice
{
    SBackOffice(const std::string& host, const std::string& cookieFile) : signIn(host, cookieFile) {}

    CBackOfficeSignIn signIn;
    std::string loginName;
    std::string password;
    std::string startPage;
    std::string cookiePairs;
    // Used both ways: OnSignedIn fills in the present numbers and ids before the query, and
    // OnPhones reads the result.
    SUserPhone numbers;
};

CAgentSession::CAgentSession(ISessionView& view) : m_view(view), m_handle(platform::RegisterWindow(this)), m_link(*this)
{
}

CAgentSession::~CAgentSession()
{
    End();
}

void CAgentSession::End()
{
    if (m_bEnded)
        return;
    // Set before the link and the window are let go, so a second End, such as the destructor's,
    // returns at once and a message that still arrives is ignored.
    m_bEnded = true;
    m_link.Detach();
    platform::UnregisterWindow(m_handle);
    m_handle = platform::kNoWindow;
}

void CAgentSession::Start()
{
    if (m_bEnded)
        return;
    const std::wstring iniPath = UserIniPath(WideFromUtf8(SessionInfo.loginname));
    WriteUserSetting(iniPath, L"ccip", SessionInfo.ccip);
    WriteUserSetting(iniPath, L"localip", SessionInfo.host);
    WriteUserSetting(iniPath, L"serverport", SessionInfo.serverport);
    WriteUserSetting(iniPath, L"localport", SessionInfo.localport);

    // Tells the starts apart. If run 1 is still waiting when Start begins run 2, the answer of run
    // 1 arrives with wParam 1 and OnWindowMessage drops it.
    const std::uintptr_t run = ++m_nRun;
    const platform::WindowHandle session = m_handle;
    // Shared with the worker, which captures this pointer, the window handle and the run number
    // but not the session. A worker that outlasts the session or its run therefore still writes to
    // a live object.
    auto backOffice = std::make_shared<SBackOffice>(SessionInfo.host, Utf8FromWide(g_strDataDir + kWorkingCookieName));
    backOffice->loginName = SessionInfo.loginname;
    backOffice->password = SessionInfo.password;
    backOffice->signIn.SetAttemptHook(
        [session, run](int attempt) { platform::PostMessage(session, WM_BACKOFFICE_PROGRESS, run, attempt); });
    m_backOffice = backOffice;
    // Sets the step that OnWindowMessage requires before it accepts the sign-in answer.
    Report(EStep::SigningIn, 1);
    const bool started = StartWorker([backOffice, session, run] {
        backOffice->signIn.OpenEntryPage();
        backOffice->startPage = backOffice->signIn.SignIn(backOffice->loginName, backOffice->password);
        // Read after the sign-in, so the browser gets the cookies as they stand once it is done.
        backOffice->cookiePairs = backOffice->signIn.CookiePairs();
        platform::PostMessage(session, WM_BACKOFFICE_SIGNED_IN, run, 0);
    });
    // Without a worker the back office cannot be asked: the sign-in has no start page.
    if (!started)
        platform::PostMessage(m_handle, WM_BACKOFFICE_SIGNED_IN, run, 0);
}

std::intptr_t CAgentSession::OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (m_bEnded || wParam != m_nRun)
        return 0;
    // A progress message changes the attempt and keeps the step; an answer counts just in the step
    // that waits for it.
    if (message == WM_BACKOFFICE_PROGRESS)
        Report(m_step, static_cast<int>(lParam));
    else if (message == WM_BACKOFFICE_SIGNED_IN && m_step == EStep::SigningIn)
        OnSignedIn();
    else if (message == WM_BACKOFFICE_PHONES && m_step == EStep::AskingPhones)
        OnPhones(lParam == 1);
    return 0;
}

void CAgentSession::Report(EStep step, int attempt)
{
    // StatusLineText builds its text from both values, so they are stored before the view is told.
    m_step = step;
    m_nAttempt = attempt;
    m_view.OnSessionStatus();
}

void CAgentSession::OnSignedIn()
{
    // Local copies, because a new Start during the cookie handover replaces m_backOffice and
    // raises m_nRun while this call is still running.
    const std::shared_ptr<SBackOffice> backOffice = m_backOffice;
    const std::uintptr_t run = m_nRun;
    // An empty start page ends the run here: no cookies are handed over and no numbers are asked
    // for.
    if (backOffice->startPage.empty()) {
        m_step = EStep::Working;
        m_view.EndAfterRefusal(g_bOnline ? kSignInRefusedOnline : kSignInRefusedOffline);
        return;
    }
    // The browser's cookie store is waited for with the event loop running: the agent may close the
    // window meanwhile, or sign in anew. Then nothing more is opened, asked or registered for this run.
    if (!m_view.HandCookiesToBrowser(SessionInfo.host, backOffice->cookiePairs) || m_bEnded || run != m_nRun)
        return;
    m_view.OpenStartPage(StartPageUrl(SessionInfo.host, backOffice->startPage));

    // The page may already dial while the numbers change: they go through the agent-phone lock.
    GetAgentPhones(backOffice->numbers.phone, backOffice->numbers.fenji);
    backOffice->numbers.userId = m_strUserId;
    backOffice->numbers.seatId = m_strSeatId;
    Report(EStep::AskingPhones, 1);
    const platform::WindowHandle session = m_handle;
    const bool started = StartWorker([backOffice, session, run] {
        const bool answered =
            backOffice->signIn.QueryUserPhone(backOffice->loginName, backOffice->password, backOffice->numbers);
        platform::PostMessage(session, WM_BACKOFFICE_PHONES, run, answered ? 1 : 0);
    });
    // The step must end without a worker too: OnPhones then goes on with the numbers already in
    // SessionInfo.
    if (!started)
        platform::PostMessage(m_handle, WM_BACKOFFICE_PHONES, run, 0);
}

// A failed query does not stop the start: the earlier numbers and ids stay in force, and the link
// can still be opened with them. With neither number set, nothing is saved and no link is opened.
void CAgentSession::OnPhones(bool answered)
{
    const SUserPhone& numbers = m_backOffice->numbers;
    if (answered) {
        SetAgentPhones(numbers.phone, numbers.fenji);
        m_strUserId = numbers.userId;
        m_strSeatId = numbers.seatId;
    }
    m_step = EStep::Working;

    std::string phone;
    std::string fenji;
    // Read back instead of taken from the answer, since after a failed query the pair in
    // SessionInfo is the one that counts.
    GetAgentPhones(phone, fenji);
    if (!phone.empty() || !fenji.empty()) {
        const std::wstring iniPath = UserIniPath(WideFromUtf8(SessionInfo.loginname));
        WriteUserSetting(iniPath, L"telnum", phone);
        WriteUserSetting(iniPath, L"fenji", fenji);
        // Keeps a later start from opening the local port a second time.
        if (!m_bLinkOpen)
            OpenCallCenterLink();
    }
    // Opening the link can call the view, and the session may have been ended meanwhile.
    if (!m_bEnded)
        m_view.OnSessionStatus();
}

void CAgentSession::OpenCallCenterLink()
{
    const long long port = ReadDecimal(SessionInfo.localport);
    // The range is checked on the wide type before the cast to int: 70000 never reaches Open and
    // ends in the same message as a port that cannot be opened.
    if (port >= 0 && port <= 65535 && g_callCenterSocket.Open(static_cast<int>(port))) {
        m_bLinkOpen = true;
        m_link.RegisterPhone(AgentLineNumber());
        return;
    }
    // A second copy of the program holds the same local port.
    m_view.ShowSessionMessage(FormatPrintf(L"连接callcenter失败，请检查是否开启了多个%s程序！", {g_strAppTitle}));
}

std::wstring CAgentSession::StatusLineText() const
{
    const std::wstring host = WideFromUtf8(SessionInfo.host);
    switch (m_step) {
    case EStep::NotStarted:
        return std::wstring();
    case EStep::SigningIn:
        // The attempt is named from the second one on: 1 gives the plain text, 2 adds "第2次尝试".
        return m_nAttempt > 1 ? FormatPrintf(L"[正在登录业务系统 http://%s，第%d次尝试…]", {host, m_nAttempt})
                              : FormatPrintf(L"[正在登录业务系统 http://%s…]", {host});
    case EStep::AskingPhones:
        return m_nAttempt > 1 ? FormatPrintf(L"[正在获取座机号 http://%s，第%d次尝试…]", {host, m_nAttempt})
                              : FormatPrintf(L"[正在获取座机号 http://%s…]", {host});
    case EStep::Working:
        break;
    }
    std::string phone;
    std::string fenji;
    GetAgentPhones(phone, fenji);
    const std::wstring testSuffix = g_bDebug ? L" | 测试版" : L"";
    // Without a number OnPhones opens no link, so this line leaves out the call-center address and
    // the local port.
    if (phone.empty() && fenji.empty())
        return FormatPrintf(L"[未配置座机号 | 未注册呼叫 | 内网地址 http://%s | userid %s | seatid %s%s]",
                            {host, WideFromUtf8(m_strUserId), WideFromUtf8(m_strSeatId), testSuffix});
    // A missing number is spelled out: phone "8001" without an extension gives "8001-无分机".
    return FormatPrintf(L"[呼叫中心 %s:%s | 本地端口 %s | %s-%s | %s | 内网地址 http://%s | userid %s | seatid %s%s]",
                        {WideFromUtf8(SessionInfo.ccip), WideFromUtf8(SessionInfo.serverport),
                         WideFromUtf8(SessionInfo.localport),
                         phone.empty() ? std::wstring(L"无座机") : WideFromUtf8(phone),
                         fenji.empty() ? std::wstring(L"无分机") : WideFromUtf8(fenji),
                         m_link.IsRegistered() ? std::wstring(L"注册成功") : std::wstring(L"注册失败"), host,
                         WideFromUtf8(m_strUserId), WideFromUtf8(m_strSeatId), testSuffix});
}

// The registration part of the status line is read from the link at the time of the call, so a
// change has to be announced for the shown text to follow.
void CAgentSession::OnLinkStateChanged()
{
    m_view.OnSessionStatus();
}

void CAgentSession::OnCallRecord(const std::string& recId, const std::string& tellGuid)
{
    m_view.RunRecordTellScript(recId, tellGuid);
}

void CAgentSession::OnLinkMessage(const std::wstring& text)
{
    // Link messages reach the agent the same way as the failed opening of the port.
    m_view.ShowSessionMessage(text);
}

void CAgentSession::OnCallStarted()
{
    m_view.OnCallStarted();
}

void CAgentSession::OnCallEnded()
{
    m_view.OnCallEnded();
}
