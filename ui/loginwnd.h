#pragma once

#include "net/signin.h"
#include "platform/windowmessages.h"
#include "ui/framework/wndbaseex.h"

#include <memory>
#include <string>

class CButtonUI;
class CComboUI;
class CEditUI;
class COptionUI;

// The login window: company id, user name and password, the remembered accounts of the newest company,
// the version gate before the agent may type, and the sign-in. Owned by the (hidden) main window, which
// receives WM_SIGNIN_DONE (0) after a successful sign-in, or WM_CLOSE after a confirmed close.
// Modal result: 1 signed in, 2 closed by the agent. Lives on the GUI thread; deletes itself with its window.
class CLoginWnd : public CWndBaseEx
{
public:
    explicit CLoginWnd(platform::WindowHandle parent);
    ~CLoginWnd() override;

    void Notify(TNotifyUI& msg) override;

    // The sign-in action of the login button, the Enter keys and the automatic sign-in. Does nothing
    // while a sign-in is running.
    void OnLogin();
    bool IsSigningIn() const;

protected:
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    std::intptr_t OnKeyDown(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& bHandled) override;
    std::intptr_t HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                      bool& bHandled) override;
    void OnTimer(unsigned id) override;
    void OnFinalMessage() override;

private:
    void RunGate();
    // Asks "确定要关闭…吗？"; on OK ends the program through the main window and closes with 2.
    void ConfirmClose();
    void OnSignInDone(std::uintptr_t result);
    void FillListOfCompany(const std::string& companyId);
    void FillFromAccount(const std::wstring& userName, bool setRememberOption);
    void ClearSelectedMark();
    void ShowOk(const std::wstring& text);

    platform::WindowHandle m_hParent;

    CEditUI* m_pCompanyEdit = nullptr;
    CEditUI* m_pNameEdit = nullptr;
    CComboUI* m_pNameList = nullptr;
    CEditUI* m_pPasswordEdit = nullptr;
    COptionUI* m_pRememberOption = nullptr;
    COptionUI* m_pAutoOption = nullptr;
    CButtonUI* m_pLoginButton = nullptr;
    bool m_bControlsFound = false;

    // The inputs and m_strError of the running (or last) sign-in. The worker holds its own reference,
    // so closing this window while it runs leaves it valid; each sign-in gets a fresh one.
    std::shared_ptr<SLoginMembers> m_pSignIn;
    bool m_bSigningIn = false;

    // Until the version gate has accepted the version, a sign-in result is held back: the automatic
    // sign-in starts before the gate and can finish before it, while it runs (its modal loop nested in
    // OnTimer) or after it refused. The window must neither close under the gate nor hand a sign-in to
    // the main window before the version is accepted. A refused version drops it; the program then ends.
    bool m_bInGate = false;
    bool m_bGatePassed = false;
    bool m_bGateRefused = false;
    bool m_bHasHeldResult = false;
    std::uintptr_t m_nHeldResult = 0;
    bool m_bDestroyedInGate = false;
    // The agent is being asked whether to close: a sign-in result waits for the answer.
    bool m_bAskingToClose = false;
    // The program itself selects the first entry of a list it fills: that is no choice of the agent's, and
    // the focus stays where the agent is typing.
    bool m_bFillingList = false;
};

// Creates the login window owned by parent as the main window does on its first timer tick: caption
// "登录Quillet浏览器", centred, run modally. Returns the modal result (1 signed in, 2 closed by the
// agent, 0 when the program was ended while it ran).
int RunLoginWindow(platform::WindowHandle parent);
