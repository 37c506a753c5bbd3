#include "ui/loginwnd.h"

#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "base/workers.h"
#include "storage/accountstore.h"
#include "ui/checkversionwnd.h"
#include "ui/framework/button.h"
#include "ui/framework/combo.h"
#include "ui/framework/edit.h"
#include "ui/framework/messageloop.h"
#include "ui/framework/option.h"
#include "ui/messagebox.h"

#include <QLineEdit>

#include <cwctype>

namespace {

constexpr int kListEntryHeight = 18;

std::wstring TrimWhiteSpace(const std::wstring& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

CLoginWnd::CLoginWnd(platform::WindowHandle parent) : CWndBaseEx(L"login_wnd.xml", L"CLoginWnd"), m_hParent(parent) {}

CLoginWnd::~CLoginWnd() = default;

bool CLoginWnd::IsSigningIn() const
{
    return m_bSigningIn;
}

void CLoginWnd::InitWindow()
{
    CWndBaseEx::InitWindow();

    m_pCompanyEdit = FindControl<CEditUI>(L"schoolid");
    m_pNameEdit = FindControl<CEditUI>(L"uname");
    m_pNameList = FindControl<CComboUI>(L"combo_uname");
    m_pPasswordEdit = FindControl<CEditUI>(L"password");
    m_pRememberOption = FindControl<COptionUI>(L"rememberpwd");
    m_pAutoOption = FindControl<COptionUI>(L"autologin");
    m_pLoginButton = FindControl<CButtonUI>(L"btn_login");

    // Without its controls (no skin) the window cannot sign in, but the version gate still decides
    // whether the program may go on.
    m_bControlsFound = m_pCompanyEdit && m_pNameEdit && m_pNameList && m_pPasswordEdit && m_pRememberOption &&
                       m_pAutoOption && m_pLoginButton;
    if (m_bControlsFound) {
        // The user-name edit lies over the list and types for it: Tab goes from the company id to the name,
        // and from there to the password.
        m_pNameList->SetTypingField(m_pNameEdit->GetLineEdit());
        m_pRememberOption->Selected(true);
        for (const std::string& name : LoadAccounts())
            m_pNameList->AddItem(WideFromUtf8(name), kListEntryHeight);

        if (m_pNameList->GetCount() > 0) {
            // The window starts in the user name of the remembered account; given now, before the window
            // shows, rather than by the choice's focus timer, which could fire while the agent types.
            m_bFillingList = true;
            m_pNameList->SelectItem(0);
            m_bFillingList = false;
            m_pNameEdit->SetFocus();
            const std::wstring name = m_pNameList->GetItemAt(0)->GetText();
            m_pNameEdit->SetText(name);
            S_APP_ACCOUNT account;
            if (const S_APP_ACCOUNT* found = g_accounts.Find(Utf8FromWide(name)))
                account = *found;
            m_pCompanyEdit->SetText(WideFromUtf8(account.schoolid));
            m_pPasswordEdit->SetText(account.savepwd != 0 ? WideFromUtf8(account.password) : std::wstring());
            m_pRememberOption->Selected(account.savepwd != 0);
            m_pAutoOption->Selected(account.autologin != 0);
            if (account.autologin != 0)
                OnLogin();
        }
    }

    SetTimer(TIMER_VERSION_GATE, timing::TimerInterval(timing::Periods().versionGateDelay));
}

void CLoginWnd::OnLogin()
{
    if (m_bSigningIn || !m_bControlsFound)
        return;

    auto login = std::make_shared<SLoginMembers>();
    login->window = GetHWND();
    login->m_strCompanyId = TrimWhiteSpace(m_pCompanyEdit->GetText());
    login->m_strLoginName = TrimWhiteSpace(m_pNameEdit->GetText());
    login->m_strPassword = TrimWhiteSpace(m_pPasswordEdit->GetText());
    m_pSignIn = login;

    if (login->m_strCompanyId.empty()) {
        ShowOk(L"请输入企业编号！");
        m_pCompanyEdit->SetFocus();
        return;
    }
    if (login->m_strLoginName.empty()) {
        ShowOk(L"请输入用户名称！");
        m_pNameEdit->SetFocus();
        return;
    }
    if (login->m_strPassword.empty()) {
        ShowOk(L"请输入用户密码！");
        m_pPasswordEdit->SetFocus();
        return;
    }

    login->m_bSavePwd = m_pRememberOption->IsSelected();
    login->m_bAutoLogin = m_pAutoOption->IsSelected();
    m_pLoginButton->SetEnabled(false);
    m_bSigningIn = true;

    if (g_bOnline) {
        if (!StartWorker([login] { SignInThread(login); })) {
            m_bSigningIn = false;
            m_pLoginButton->SetEnabled(true);
            ShowOk(L"无法启动登录，请重试！");
        }
        return;
    }
    if (!OfflineSignIn(*login)) {
        m_bSigningIn = false;
        ShowOk(L"无法连接外网且本地没有发现该用户的登录记录！");
        m_pLoginButton->SetEnabled(true);
    }
}

void CLoginWnd::ConfirmClose()
{
    const std::wstring question = FormatPrintf(L"确定要关闭%s吗？", {g_strAppTitle});
    // A sign-in that ends while the agent is asked waits for the answer (HandleCustomMessage holds it).
    m_bAskingToClose = true;
    const bool close = ShowMessageBox(GetHWND(), question, MB_TYPE_OKCANCEL) != IDCANCEL;
    m_bAskingToClose = false;
    if (close) {
        // The running sign-in is given up: whatever it still reports goes nowhere, and the session the
        // main window reads as it goes stays as it was.
        m_bSigningIn = false;
        m_bHasHeldResult = false;
        platform::PostMessage(m_hParent, WM_CLOSE, 0, 0);
        Close(2);
        return;
    }
    if (m_bHasHeldResult && m_bGatePassed) {
        m_bHasHeldResult = false;
        OnSignInDone(m_nHeldResult);
    }
}

std::intptr_t CLoginWnd::HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                             bool& bHandled)
{
    // The agent's close request from the desktop (Alt+F4, the window menu) asks as the close button does:
    // closing the login window alone would leave the program running with only its hidden main window.
    // While the window is hidden (the version gate runs) no agent can ask, and the request just closes it.
    if (message == WM_CLOSE && wParam == 0 && GetWidget()->isVisible()) {
        bHandled = true;
        ConfirmClose();
        return 0;
    }
    if (message != WM_SIGNIN_DONE)
        return CWndBaseEx::HandleCustomMessage(message, wParam, lParam, bHandled);

    bHandled = true;
    // Only the running sign-in reports here; after a refused version nothing may sign in any more.
    if (!m_bSigningIn || m_bGateRefused)
        return 0;
    if (!m_bGatePassed || m_bAskingToClose) {
        m_bHasHeldResult = true;
        m_nHeldResult = wParam;
        return 0;
    }
    OnSignInDone(wParam);
    return 0;
}

void CLoginWnd::OnSignInDone(std::uintptr_t result)
{
    m_bSigningIn = false;
    if (result == 1) {
        m_pLoginButton->SetEnabled(true);
        if (m_pSignIn && !m_pSignIn->m_strError.empty())
            ShowOk(m_pSignIn->m_strError);
        return;
    }
    if (m_pSignIn)
        AcceptSignIn(*m_pSignIn);
    platform::PostMessage(m_hParent, WM_SIGNIN_DONE, 0, 0);
    Close(1);
}

void CLoginWnd::OnTimer(unsigned id)
{
    if (id == TIMER_VERSION_GATE) {
        KillTimer(TIMER_VERSION_GATE);
        RunGate();
    } else if (id == TIMER_LOGIN_FOCUS) {
        KillTimer(TIMER_LOGIN_FOCUS);
        if (m_bControlsFound)
            m_pNameList->SetFocus();
    }
}

void CLoginWnd::RunGate()
{
    ShowWindow(false);
    m_bInGate = true;
    const bool goOn = RunVersionGate();
    m_bInGate = false;

    if (m_bDestroyedInGate) {
        // The window went while the gate ran; the deletion it asked for happens now that nothing of
        // this object is in use any more.
        CWndBaseEx::OnFinalMessage();
        return;
    }
    if (!goOn) {
        m_bGateRefused = true;
        m_bHasHeldResult = false;
        PostQuitMessage(0);
        return;
    }
    m_bGatePassed = true;
    if (m_bHasHeldResult) {
        m_bHasHeldResult = false;
        if (m_nHeldResult != 1) {
            OnSignInDone(m_nHeldResult); // signed in: straight to the main window, never shown again
            return;
        }
        ShowWindow(true);
        OnSignInDone(m_nHeldResult);
        return;
    }
    ShowWindow(true);
}

void CLoginWnd::OnFinalMessage()
{
    if (m_bInGate) {
        m_bDestroyedInGate = true;
        return;
    }
    CWndBaseEx::OnFinalMessage();
}

void CLoginWnd::OnClick(TNotifyUI& msg)
{
    if (msg.sName == L"login_closebtn") {
        ConfirmClose();
        return;
    }
    if (msg.sName == L"btn_login")
        OnLogin();
    CWndBaseEx::OnClick(msg);
}

std::intptr_t CLoginWnd::OnKeyDown(unsigned /*message*/, std::uintptr_t wParam, std::intptr_t /*lParam*/,
                                   bool& bHandled)
{
    if (wParam == VK_RETURN) {
        OnLogin();
        bHandled = true;
    }
    return 0;
}

void CLoginWnd::Notify(TNotifyUI& msg)
{
    CWndBaseEx::Notify(msg);
    if (!m_bControlsFound || !msg.pSender)
        return;

    if (msg.sType == L"itemselect" && msg.pSender == m_pNameList) {
        const int index = m_pNameList->GetCurSel();
        if (const CListLabelElementUI* entry = m_pNameList->GetItemAt(index)) {
            m_pNameEdit->SetText(entry->GetText());
            FillFromAccount(entry->GetText(), false);
        }
        ClearSelectedMark();
        if (!m_bFillingList)
            SetTimer(TIMER_LOGIN_FOCUS, timing::TimerInterval(timing::Periods().loginFocusDelay));
    } else if (msg.sType == L"textchanged" && msg.pSender == m_pCompanyEdit) {
        FillListOfCompany(Utf8FromWide(m_pCompanyEdit->GetText()));
    } else if (msg.sType == L"textchanged" && msg.pSender == m_pNameEdit) {
        m_pPasswordEdit->SetText(std::wstring());
        ClearSelectedMark();
    } else if (msg.sType == L"setfocus" && msg.pSender == m_pNameList) {
        m_pNameEdit->SetFocus();
    } else if (msg.sType == L"return") {
        if (msg.pSender == m_pCompanyEdit)
            m_pNameEdit->SetFocus();
        else if (msg.pSender == m_pNameEdit)
            m_pPasswordEdit->SetFocus();
        else if (msg.pSender == m_pPasswordEdit)
            OnLogin();
    }
}

void CLoginWnd::FillListOfCompany(const std::string& companyId)
{
    m_pNameList->RemoveAll();
    m_pPasswordEdit->SetText(std::wstring());
    m_pNameEdit->SetText(std::wstring());
    m_pRememberOption->Selected(false);
    g_accounts.ForEach([&](const std::string&, S_APP_ACCOUNT& account) {
        if (account.schoolid == companyId)
            m_pNameList->AddItem(WideFromUtf8(account.uname), kListEntryHeight);
    });
    if (m_pNameList->GetCount() > 0) {
        m_bFillingList = true;
        m_pNameList->SelectItem(0);
        m_bFillingList = false;
        const std::wstring name = m_pNameList->GetItemAt(0)->GetText();
        m_pNameEdit->SetText(name);
        FillFromAccount(name, true);
    }
    ClearSelectedMark();
}

void CLoginWnd::FillFromAccount(const std::wstring& userName, bool setRememberOption)
{
    int savepwd = 0;
    std::wstring password;
    if (const S_APP_ACCOUNT* account = g_accounts.Find(Utf8FromWide(userName))) {
        savepwd = account->savepwd;
        password = WideFromUtf8(account->password);
    }
    m_pPasswordEdit->SetText(savepwd != 0 ? password : std::wstring());
    if (setRememberOption)
        m_pRememberOption->Selected(savepwd != 0);
}

void CLoginWnd::ClearSelectedMark()
{
    if (CListLabelElementUI* entry = m_pNameList->GetItemAt(m_pNameList->GetCurSel()))
        entry->Select(false);
}

void CLoginWnd::ShowOk(const std::wstring& text)
{
    ShowMessageBox(GetHWND(), text, MB_TYPE_OK);
}

int RunLoginWindow(platform::WindowHandle parent)
{
    auto* window = new CLoginWnd(parent);
    if (!window->Create(parent, L"登录Quillet浏览器", 0, 0, 900, 400)) {
        delete window;
        return 0;
    }
    window->CenterWindow();
    // The window hides itself for the version gate as soon as its run begins; shown before that, it would
    // flash up on every start, and even when the check then refuses the version. It shows itself once the
    // gate has let the agent on.
    return window->ShowModal(CWndBaseEx::ModalStart::Hidden);
}
