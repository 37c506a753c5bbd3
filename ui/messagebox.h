#pragma once

#include "platform/windowmessages.h"
#include "ui/framework/wndbaseex.h"

#include <functional>
#include <string>

class CButtonUI;
class CLabelUI;
class CHorizontalLayoutUI;

constexpr int MB_TYPE_OK = 0;
constexpr int MB_TYPE_OKCANCEL = 1;

// The skinned message box: title "提示", the text wrapped over several lines, OK and (type 1) Cancel.
// Results: 1 OK or Enter; 2 Cancel, the title bar's close button or a close from the desktop (Alt+F4); 0 when
// the layout lacks one of its five controls (no box shown). Modal over parent; runs on the GUI thread.
int ShowMessageBox(platform::WindowHandle parent, const std::wstring& text, int type);

// Tests: while a hook is set, every ShowMessageBox calls it instead of showing a box and returns its answer.
using MessageBoxHook = std::function<int(platform::WindowHandle parent, const std::wstring& text, int type)>;
void SetMessageBoxHook(MessageBoxHook hook);

class CMyMessageBox : public CWndBaseEx
{
public:
    CMyMessageBox();
    ~CMyMessageBox() override;

    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    int ShowModalBox(platform::WindowHandle parent, const std::wstring& text, int type);

protected:
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;

private:
    CButtonUI* m_pBtnCancel = nullptr;
    CButtonUI* m_pBtnOk = nullptr;
    CLabelUI* m_pTitleLabel = nullptr;
    CLabelUI* m_pContent = nullptr;
    CHorizontalLayoutUI* m_pContentLayout = nullptr;
};
