/*
 * Lets a test drive a real skinned window and then read what happened to it. The public lists grow
 * in call order and are not cleared by the class, so a test that needs a fresh start clears them
 * itself.
 */
#pragma once

#include "ui/framework/wndbaseex.h"

#include <functional>
#include <string>
#include <vector>

// A skinned window that records what reaches its virtual operations.
class CTestWnd : public CWndBaseEx
{
public:
    // destroyed, if given, is set to true by the destructor, so the bool has to outlive the
    // window.
    CTestWnd(const std::wstring& skinFile, const std::wstring& className, bool* destroyed = nullptr);
    ~CTestWnd() override;

    CControlUI* CreateControl(const std::wstring& className) override;
    void Notify(TNotifyUI& msg) override;

    CLabelUI* Title() const { return m_pTitle; }

    std::vector<std::wstring> notifications; // "type:name"
    std::vector<unsigned> timers;
    std::vector<unsigned> messages;
    std::vector<unsigned> keys;
    std::vector<std::wstring> createdClasses;
    int finalMessages = 0;
    std::function<void(TNotifyUI&)> onClick;

protected:
    void OnFinalMessage() override;
    void OnClick(TNotifyUI& msg) override;
    std::intptr_t OnKeyDown(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& bHandled) override;
    std::intptr_t HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                      bool& bHandled) override;
    void OnTimer(unsigned id) override;

private:
    bool* m_pDestroyed;
};
