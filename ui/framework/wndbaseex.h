#pragma once

// Errors in ui/: windows tell the agent in the framework's message box and go on; a modal run returns the
// value its window was closed with. Nothing throws.

#include "platform/windowmessages.h"
#include "ui/framework/control.h"
#include "ui/framework/dialogbuilder.h"
#include "ui/framework/paintmanager.h"
#include "ui/framework/skinwindow.h"
#include "ui/framework/uidefs.h"

#include <QPointer>

#include <string>

class CLabelUI;
class QWidget;

// Base of every skinned window: a frameless window whose content is built from a layout file of the skin
// archive. Each window has a platform::WindowHandle (GetHWND) registered with platform::RegisterWindow, so
// platform::PostMessage from any thread and the window's timers reach HandleMessage on the GUI thread.
//
// Life of a window: construct (names set) -> Create (the layout is built from GetSkinFile, then InitWindow
// runs) -> shown or run modally -> Close(value) -> the native window is destroyed (asynchronously, after the
// current message) -> OnFinalMessage, which deletes the object while m_bDeleteSelf is true. A window on the
// stack, or one its creator deletes, clears m_bDeleteSelf before Create.
//
// Standard behaviour: the label `titlewnd` shows the caption (font 2, padding 8,0,0,0); a click on a button
// named `closebtn` closes with 2; `minbtn`, `maxbtn`, `restorebtn` minimise, maximise and restore (and the
// visibility of maxbtn/restorebtn swaps when the maximised state changes); WM_CLOSE posted to the window
// closes it with its wParam; a close request of the desktop (Alt+F4) arrives as WM_CLOSE with 0.
class CWndBaseEx : public platform::MessageReceiver,
                   public INotifyUI,
                   public IDialogBuilderCallback,
                   public ISkinWindowOwner
{
public:
    CWndBaseEx(const std::wstring& skinFile, const std::wstring& className);
    ~CWndBaseEx() override;
    CWndBaseEx(const CWndBaseEx&) = delete;
    CWndBaseEx& operator=(const CWndBaseEx&) = delete;

    virtual std::wstring GetWindowClassName() const;
    virtual std::wstring GetSkinFile() const;

    // Creates the window hidden, owned by owner (kNoWindow: none). The layout's size, when it has one,
    // replaces width and height. False when the window already exists.
    bool Create(platform::WindowHandle owner, const std::wstring& caption, int x = 0, int y = 0, int width = 900,
                int height = 400);
    // Icon by resource id; 128 is the program's icon.
    void SetIcon(unsigned resourceId);
    // Over the owner when it is visible, else on the screen.
    void CenterWindow();
    void ShowWindow(bool show = true, bool takeFocus = true);
    void ShowMaximized();
    // How a modal run begins: with the window shown, or still hidden until the window shows itself (it is
    // modal from then on).
    enum class ModalStart
    {
        Shown,
        Hidden
    };
    // Shows the window (unless start is Hidden), blocks input to every other window and runs the event
    // loop until the window is destroyed; returns the value given to Close. The object may be gone when
    // this returns (delete-self): callers use only the result. 0 when the window does not exist or the
    // application quits first.
    int ShowModal(ModalStart start = ModalStart::Shown);
    // Modal runs whose wait is still on the stack. A window that destroys others (the end of the session)
    // waits until there are none: code below a wait may still use the windows it was called from.
    static int ModalRunsWaiting();
    // Ends the wait of every modal run: its ShowModal returns 0 and the window stays, no longer modal.
    static void StopModalRuns();
    // Closes the window with value once the current message has been handled.
    void Close(int value = IDOK);

    platform::WindowHandle GetHWND() const;
    bool IsWindow() const;
    // The top-level widget of the window (null before Create and after destruction).
    QWidget* GetWidget() const;
    std::wstring GetWindowText() const;
    void SetWindowText(const std::wstring& text);

    CControlUI* FindControl(const std::wstring& name) const;
    template <typename T> T* FindControl(const std::wstring& name) const { return dynamic_cast<T*>(FindControl(name)); }
    CPaintManagerUI& GetPaintManager();

    bool PostMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    bool SetTimer(unsigned id, unsigned milliseconds);
    bool KillTimer(unsigned id);

    // Every message of the window passes here: WM_KEYDOWN goes to OnKeyDown, then (unless handled) every
    // message to HandleCustomMessage; an unhandled WM_CLOSE destroys the window.
    virtual std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Dispatches "click" to OnClick.
    void Notify(TNotifyUI& msg) override;
    // Default: null (the element is left out).
    CControlUI* CreateControl(const std::wstring& className) override;

    bool m_bDeleteSelf = true;

protected:
    // After the native window has been destroyed; deletes the object when m_bDeleteSelf is set.
    virtual void OnFinalMessage();
    // Once the layout has been built: fills the title label from the caption.
    virtual void InitWindow();
    // closebtn closes with 2; minbtn, maxbtn, restorebtn act on the window.
    virtual void OnClick(TNotifyUI& msg);
    // Default: nothing; bHandled stays false.
    virtual std::intptr_t OnKeyDown(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& bHandled);
    // WM_TIMER goes to OnTimer with its id and stays unhandled; everything else stays unhandled.
    virtual std::intptr_t HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                              bool& bHandled);
    virtual void OnTimer(unsigned id);

    std::wstring m_strSkinFile;
    std::wstring m_strClassName;
    CLabelUI* m_pTitle = nullptr;

private:
    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnWindowTimer(unsigned id) override;
    void DestroyWindow(int value);
    // Unregisters the handle and lets go of the widget; deletes it unless it is already being destroyed.
    void ReleaseWindow(bool deleteWidget);
    void OnWidgetDestroyed() override;
    void OnMaximizedChanged(bool maximized) override;
    void OnCloseRequested() override;
    void OnKeyDown(unsigned virtualKey) override;

    struct ModalRun;

    CPaintManagerUI m_PaintManager;
    QPointer<CSkinWindow> m_pWindow;
    platform::WindowHandle m_hWnd = platform::kNoWindow;
    platform::WindowHandle m_hOwner = platform::kNoWindow;
    ModalRun* m_pModal = nullptr;
};

// The skinned window that owns a handle, or null.
CWndBaseEx* FindSkinnedWindow(platform::WindowHandle window);
