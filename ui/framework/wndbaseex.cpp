/*
 * Ties a window object to a platform handle, a CSkinWindow widget and a tree of controls, and
 * takes all three down together. Create sets up the links, with g_windows mapping handles back to
 * objects. Posted messages, timers and keys converge on HandleMessage, while control notifications
 * come in through Notify. Closing normally travels as a posted WM_CLOSE to DestroyWindow, which
 * ends a modal run, releases the window and calls OnFinalMessage last, because the object may
 * delete itself there.
 */
#include "ui/framework/wndbaseex.h"

#include "ui/framework/accessibility.h"
#include "ui/framework/label.h"
#include "ui/framework/skinwindow.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <unordered_map>

namespace {

// GUI thread only.
std::unordered_map<platform::WindowHandle, CWndBaseEx*> g_windows;
// Counts waits, not open windows: with nested runs, an outer ShowModal whose window has closed
// stays counted until the inner one returns.
int g_nModalRunsWaiting = 0;

constexpr size_t kMaxCaptionLength = 511;

// A window shown for the first time starts in its first field (an edit, a list, the browser), not on a
// button that only Tab reaches; without such a field the desktop's activation picks the first control.
void FocusFirstField(QWidget* window)
{
    // Focus that was already chosen is kept, so showing a window again does not move it.
    if (window->focusWidget())
        return;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        // StrongFocus combines several bits, and comparing with the whole mask skips controls that
        // only accept Tab. isVisibleTo is used because the window itself may still be hidden,
        // which would make isVisible false for every child.
        if (w->window() == window && (w->focusPolicy() & Qt::StrongFocus) == Qt::StrongFocus && w->isEnabled() &&
            w->isVisibleTo(window) && !w->focusProxy()) {
            w->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
    }
}

} // namespace

// Lives on ShowModal's stack, so that the result survives a window that deletes itself on closing.
struct CWndBaseEx::ModalRun
{
    QEventLoop loop;
    int result = 0;
    bool ended = false;
};

CWndBaseEx* FindSkinnedWindow(platform::WindowHandle window)
{
    const auto it = g_windows.find(window);
    return it == g_windows.end() ? nullptr : it->second;
}

CWndBaseEx::CWndBaseEx(const std::wstring& skinFile, const std::wstring& className)
    : m_strSkinFile(skinFile), m_strClassName(className)
{
}

CWndBaseEx::~CWndBaseEx()
{
    // ShowModal may still be waiting below this destructor. Setting ended tells it that the object
    // is gone, so it must not touch members afterwards.
    if (m_pModal) {
        m_pModal->ended = true;
        m_pModal->loop.quit();
        m_pModal = nullptr;
    }
    if (m_pWindow || m_hWnd != platform::kNoWindow)
        ReleaseWindow(true);
}

std::wstring CWndBaseEx::GetWindowClassName() const
{
    return m_strClassName;
}

std::wstring CWndBaseEx::GetSkinFile() const
{
    return m_strSkinFile;
}

bool CWndBaseEx::Create(platform::WindowHandle owner, const std::wstring& caption, int x, int y, int width, int height)
{
    if (m_pWindow)
        return false;
    InstallSkinAccessibility();
    m_hOwner = owner;
    CWndBaseEx* ownerWindow = FindSkinnedWindow(owner);
    m_pWindow = new CSkinWindow(this, ownerWindow ? ownerWindow->GetWidget() : nullptr);
    m_pWindow->setObjectName(QString::fromStdWString(m_strClassName));
    m_pWindow->setWindowTitle(QString::fromStdWString(caption));
    m_hWnd = platform::RegisterWindow(this);
    g_windows[m_hWnd] = this;

    m_PaintManager.SetPaintWindow(m_pWindow->Content());
    m_PaintManager.SetNotifier(this);
    if (CControlUI* root = BuildLayout(GetSkinFile(), m_PaintManager, this, m_pWindow->Content())) {
        root->SetManager(&m_PaintManager);
        m_PaintManager.AttachRoot(root);
    }

    const SkinWindowInfo& info = m_PaintManager.WindowInfo();
    // A layout size counts only when both numbers are positive: "0,600" is empty, so width and
    // height from the caller stay in force.
    QSize size(width, height);
    if (!info.size.isEmpty())
        size = info.size;
    m_pWindow->ApplyInfo(info);
    m_pWindow->move(x, y);
    m_pWindow->ResizeContent(size);
    // Needs the final position and size, so it follows both move and ResizeContent.
    m_pWindow->KeepInsideScreen();
    InitWindow();
    return true;
}

void CWndBaseEx::SetIcon(unsigned resourceId)
{
    if (!m_pWindow)
        return;
    const QIcon icon(QStringLiteral(":/ICON/%1").arg(resourceId));
    if (!icon.isNull())
        m_pWindow->setWindowIcon(icon);
}

void CWndBaseEx::CenterWindow()
{
    if (!m_pWindow)
        return;
    QRect area;
    const CWndBaseEx* owner = FindSkinnedWindow(m_hOwner);
    // A hidden or minimised owner gives no useful place to centre on, so the primary screen is
    // used instead.
    if (owner && owner->GetWidget() && owner->GetWidget()->isVisible() && !owner->GetWidget()->isMinimized())
        area = owner->GetWidget()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame = m_pWindow->frameGeometry();
    frame.moveCenter(area.center());
    m_pWindow->move(frame.topLeft());
    m_pWindow->KeepInsideScreen(); // an owner near the screen's edge must not push the window off it
}

void CWndBaseEx::ShowWindow(bool show, bool takeFocus)
{
    if (!m_pWindow)
        return;
    if (!show) {
        m_pWindow->hide();
        return;
    }
    // Focus is chosen before the show, so that activation finds a field already selected.
    FocusFirstField(m_pWindow);
    m_pWindow->show();
    if (takeFocus) {
        m_pWindow->raise();
        m_pWindow->activateWindow();
    }
}

void CWndBaseEx::ShowMaximized()
{
    if (!m_pWindow)
        return;
    FocusFirstField(m_pWindow);
    m_pWindow->showMaximized();
    m_pWindow->raise();
    m_pWindow->activateWindow();
}

int CWndBaseEx::ShowModal(ModalStart start)
{
    if (!m_pWindow)
        return 0;
    ModalRun run;
    m_pModal = &run;
    // Modality must be in place before the window appears; with ModalStart::Hidden it waits for
    // the window's own later show.
    m_pWindow->setWindowModality(Qt::ApplicationModal);
    if (start == ModalStart::Shown)
        ShowWindow(true, true);
    ++g_nModalRunsWaiting;
    run.loop.exec(QEventLoop::DialogExec);
    --g_nModalRunsWaiting;
    // Only the stack variable run may be read until ended is known to be false, since the object
    // can have been deleted during the loop.
    if (!run.ended) {
        // The application is quitting while the window is still open; `this` is still alive then.
        m_pModal = nullptr;
        if (m_pWindow)
            m_pWindow->setWindowModality(Qt::NonModal);
    }
    return run.result;
}

int CWndBaseEx::ModalRunsWaiting()
{
    return g_nModalRunsWaiting;
}

void CWndBaseEx::StopModalRuns()
{
    for (const auto& [handle, window] : g_windows) {
        // ended stays false here, so the waiting ShowModal clears m_pModal itself and returns 0.
        // Quitting a loop destroys no window, so the map does not change during the iteration.
        if (window->m_pModal)
            window->m_pModal->loop.quit();
    }
}

void CWndBaseEx::Close(int value)
{
    // Posting lets the handler that called Close finish on a live object. The value survives the
    // round trip through wParam: -1 is cast back to -1 in HandleMessage.
    PostMessage(WM_CLOSE, static_cast<std::uintptr_t>(value), 0);
}

platform::WindowHandle CWndBaseEx::GetHWND() const
{
    return m_hWnd;
}

bool CWndBaseEx::IsWindow() const
{
    return m_hWnd != platform::kNoWindow && platform::IsWindow(m_hWnd);
}

QWidget* CWndBaseEx::GetWidget() const
{
    return m_pWindow.data();
}

std::wstring CWndBaseEx::GetWindowText() const
{
    return m_pWindow ? m_pWindow->windowTitle().toStdWString() : std::wstring();
}

void CWndBaseEx::SetWindowText(const std::wstring& text)
{
    if (m_pWindow)
        m_pWindow->setWindowTitle(QString::fromStdWString(text));
}

CControlUI* CWndBaseEx::FindControl(const std::wstring& name) const
{
    CControlUI* root = m_PaintManager.GetRoot();
    return root && !name.empty() ? root->FindControl(name) : nullptr;
}

CPaintManagerUI& CWndBaseEx::GetPaintManager()
{
    return m_PaintManager;
}

bool CWndBaseEx::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return platform::PostMessage(m_hWnd, message, wParam, lParam);
}

std::intptr_t CWndBaseEx::SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::intptr_t result = 0;
    platform::SendMessage(m_hWnd, message, wParam, lParam, &result);
    return result;
}

bool CWndBaseEx::SetTimer(unsigned id, unsigned milliseconds)
{
    return platform::SetTimer(m_hWnd, id, milliseconds);
}

bool CWndBaseEx::KillTimer(unsigned id)
{
    return platform::KillTimer(m_hWnd, id);
}

std::intptr_t CWndBaseEx::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    bool bHandled = false;
    std::intptr_t result = 0;
    if (message == WM_KEYDOWN) {
        result = OnKeyDown(message, wParam, lParam, bHandled);
        if (bHandled)
            return result;
    }
    result = HandleCustomMessage(message, wParam, lParam, bHandled);
    if (bHandled)
        return result;
    // The object may be deleted inside DestroyWindow, so nothing after this call may use a member.
    // An override that sets bHandled for WM_CLOSE keeps the window open.
    if (message == WM_CLOSE)
        DestroyWindow(static_cast<int>(wParam));
    return 0;
}

void CWndBaseEx::Notify(TNotifyUI& msg)
{
    if (msg.sType == L"click")
        OnClick(msg);
}

CControlUI* CWndBaseEx::CreateControl(const std::wstring&)
{
    return nullptr;
}

void CWndBaseEx::OnFinalMessage()
{
    if (m_bDeleteSelf)
        delete this;
}

void CWndBaseEx::InitWindow()
{
    m_pTitle = FindControl<CLabelUI>(L"titlewnd");
    if (!m_pTitle)
        return;
    std::wstring caption = GetWindowText();
    // Only the label's text is cut to the limit; the window title keeps its full length.
    if (caption.size() > kMaxCaptionLength)
        caption.resize(kMaxCaptionLength);
    m_pTitle->SetAttribute(L"text", caption);
    m_pTitle->SetAttribute(L"font", L"2");
    m_pTitle->SetAttribute(L"padding", L"8,0,0,0");
}

void CWndBaseEx::OnClick(TNotifyUI& msg)
{
    if (!m_pWindow)
        return;
    if (msg.sName == L"closebtn")
        Close(2);
    else if (msg.sName == L"minbtn")
        m_pWindow->showMinimized();
    else if (msg.sName == L"maxbtn")
        m_pWindow->showMaximized();
    else if (msg.sName == L"restorebtn")
        m_pWindow->showNormal();
}

std::intptr_t CWndBaseEx::OnKeyDown(unsigned, std::uintptr_t, std::intptr_t, bool& bHandled)
{
    bHandled = false;
    return 0;
}

std::intptr_t CWndBaseEx::HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t, bool& bHandled)
{
    // Only the low 16 bits of the id reach OnTimer: 0x10005 arrives as 5. An override that does
    // not call this base version for WM_TIMER gets no OnTimer.
    if (message == WM_TIMER)
        OnTimer(static_cast<unsigned>(wParam & 0xFFFF));
    bHandled = false;
    return 0;
}

void CWndBaseEx::OnTimer(unsigned) {}

std::intptr_t CWndBaseEx::OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return HandleMessage(message, wParam, lParam);
}

void CWndBaseEx::OnWindowTimer(unsigned id)
{
    HandleMessage(WM_TIMER, id, 0);
}

void CWndBaseEx::DestroyWindow(int value)
{
    // A second WM_CLOSE, still queued when the first was handled, finds no widget and does
    // nothing.
    if (!m_pWindow)
        return;
    // The result is stored and the run detached before OnFinalMessage can delete the object;
    // otherwise the destructor would find the run still attached. quit only requests the end, so
    // ShowModal resumes after this call has unwound.
    if (m_pModal) {
        m_pModal->result = value;
        m_pModal->ended = true;
        m_pModal->loop.quit();
        m_pModal = nullptr;
    }
    ReleaseWindow(true);
    OnFinalMessage();
}

// The handle goes first, so that lookups no longer find a window being dismantled. The paint
// manager then drops its references before the widgets disappear. DetachOwner must precede the
// delete, or the widget's destruction could call back into OnWidgetDestroyed and release
// everything twice.
void CWndBaseEx::ReleaseWindow(bool deleteWidget)
{
    if (m_hWnd != platform::kNoWindow) {
        platform::UnregisterWindow(m_hWnd);
        g_windows.erase(m_hWnd);
        m_hWnd = platform::kNoWindow;
    }
    m_PaintManager.SetNotifier(nullptr);
    m_PaintManager.AttachRoot(nullptr);
    m_PaintManager.SetPaintWindow(nullptr);
    m_pTitle = nullptr;
    if (CSkinWindow* window = m_pWindow.data()) {
        m_pWindow.clear();
        window->DetachOwner();
        if (deleteWidget)
            delete window;
    }
}

void CWndBaseEx::OnWidgetDestroyed()
{
    // The owning window's widget took ours with it: this window is destroyed as well.
    if (m_pModal) {
        // No value was given to Close, so the run's result stays 0.
        m_pModal->ended = true;
        m_pModal->loop.quit();
        m_pModal = nullptr;
    }
    // The widget is already inside its own destruction; deleting it here would destroy it twice.
    ReleaseWindow(false);
    OnFinalMessage();
}

void CWndBaseEx::OnMaximizedChanged(bool maximized)
{
    CControlUI* maxButton = FindControl(L"maxbtn");
    CControlUI* restoreButton = FindControl(L"restorebtn");
    // The swap needs both buttons; with only one in the layout, hiding it would leave no
    // counterpart to click.
    if (maxButton && restoreButton) {
        maxButton->SetVisible(!maximized);
        restoreButton->SetVisible(maximized);
    }
}

void CWndBaseEx::OnCloseRequested()
{
    // Posted rather than handled at once, so the widget is not deleted while it is still
    // processing the close request.
    PostMessage(WM_CLOSE, 0, 0);
}

void CWndBaseEx::OnKeyDown(unsigned virtualKey)
{
    // Keys are handled synchronously and the result is dropped, so bHandled only decides whether
    // HandleCustomMessage sees the key too.
    HandleMessage(WM_KEYDOWN, virtualKey, 0);
}
