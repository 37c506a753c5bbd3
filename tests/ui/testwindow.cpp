/*
 * Notes the calls that reach the window and passes most of them on to CWndBaseEx, so it still
 * behaves like a real window. CreateControl and OnTimer end here without calling the base class.
 */
#include "tests/ui/testwindow.h"

#include "ui/framework/widgethost.h"

CTestWnd::CTestWnd(const std::wstring& skinFile, const std::wstring& className, bool* destroyed)
    : CWndBaseEx(skinFile, className), m_pDestroyed(destroyed)
{
}

CTestWnd::~CTestWnd()
{
    if (m_pDestroyed)
        *m_pDestroyed = true;
}

CControlUI* CTestWnd::CreateControl(const std::wstring& className)
{
    createdClasses.push_back(className);
    if (className == L"MianWeb")
        return new CWidgetHostUI;
    return nullptr;
}

void CTestWnd::Notify(TNotifyUI& msg)
{
    notifications.push_back(msg.sType + L":" + msg.sName);
    CWndBaseEx::Notify(msg);
}

void CTestWnd::OnFinalMessage()
{
    ++finalMessages;
    CWndBaseEx::OnFinalMessage();
}

void CTestWnd::OnClick(TNotifyUI& msg)
{
    // The test's hook runs before the base class handles the click, so it sees the window as it
    // was.
    if (onClick)
        onClick(msg);
    CWndBaseEx::OnClick(msg);
}

std::intptr_t CTestWnd::OnKeyDown(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& bHandled)
{
    keys.push_back(static_cast<unsigned>(wParam));
    return CWndBaseEx::OnKeyDown(message, wParam, lParam, bHandled);
}

std::intptr_t CTestWnd::HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                            bool& bHandled)
{
    // Timers and keys have their own lists. Keeping them out lets a test compare messages with an
    // exact list even while a timer is running.
    if (message != WM_TIMER && message != WM_KEYDOWN)
        messages.push_back(message);
    return CWndBaseEx::HandleCustomMessage(message, wParam, lParam, bHandled);
}

void CTestWnd::OnTimer(unsigned id)
{
    timers.push_back(id);
}
