/*
 * Shows a modal box with a text and returns the user's answer as a number. ShowMessageBox passes
 * the call to the hook if one is set; otherwise it runs a box on its own stack, whose ShowModalBox
 * creates the window, fills it and waits in ShowModal. Enter and button clicks end that wait
 * through Close, with 1 for OK and 2 for cancel.
 */
#include "ui/messagebox.h"

#include "ui/framework/button.h"
#include "ui/framework/container.h"
#include "ui/framework/label.h"

namespace {

// GUI thread only.
MessageBoxHook g_hook;

} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    // An empty hook brings the real box back, as ShowMessageBox tests it on each call.
    g_hook = std::move(hook);
}

int ShowMessageBox(platform::WindowHandle parent, const std::wstring& text, int type)
{
    if (g_hook)
        return g_hook(parent, text, type);
    CMyMessageBox box;
    return box.ShowModalBox(parent, text, type);
}

CMyMessageBox::CMyMessageBox() : CWndBaseEx(L"messagebox_wnd.xml", L"CMyMessageBox") {}

CMyMessageBox::~CMyMessageBox() = default;

std::intptr_t CMyMessageBox::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == WM_KEYDOWN && wParam == VK_RETURN)
        Close(1);
    // A close from the desktop (Alt+F4, the window menu) means what the title bar's close button means.
    if (message == WM_CLOSE && wParam == 0)
        wParam = IDCANCEL;
    return CWndBaseEx::HandleMessage(message, wParam, lParam);
}

int CMyMessageBox::ShowModalBox(platform::WindowHandle parent, const std::wstring& text, int type)
{
    // The box is a local of ShowMessageBox, so the window must not delete it on closing.
    m_bDeleteSelf = false;
    if (!Create(parent, L"提示"))
        return 0;
    // InitWindow looks these up; if one is missing the result is 0, which matches neither button.
    if (!m_pBtnCancel || !m_pBtnOk || !m_pTitleLabel || !m_pContent || !m_pContentLayout)
        return 0;
    if (type == MB_TYPE_OK) {
        m_pBtnCancel->SetVisible(false);
        m_pBtnOk->SetVisible(true);
    } else if (type == MB_TYPE_OKCANCEL) {
        m_pBtnCancel->SetVisible(true);
        m_pBtnOk->SetVisible(true);
    }
    m_pContentLayout->SetAttribute(L"bkimage",
                                   L"file='img/icon_mb_warning.png' source='0,20,80,100' dest='250,0,520,105'");
    m_pTitleLabel->SetText(L"提示");
    m_pContent->SetText(text);
    CenterWindow();
    return ShowModal();
}

void CMyMessageBox::InitWindow()
{
    CWndBaseEx::InitWindow();
    m_pBtnCancel = FindControl<CButtonUI>(L"btnMBCancel");
    m_pBtnOk = FindControl<CButtonUI>(L"btnMBOk");
    m_pTitleLabel = FindControl<CLabelUI>(L"labelMBTitle");
    m_pContent = FindControl<CLabelUI>(L"textMBContent");
    m_pContentLayout = FindControl<CHorizontalLayoutUI>(L"layoutMBContent");
}

void CMyMessageBox::OnClick(TNotifyUI& msg)
{
    // A click from any control but the OK button counts as cancel.
    Close(msg.pSender == m_pBtnOk ? 1 : 2);
    CWndBaseEx::OnClick(msg);
}
