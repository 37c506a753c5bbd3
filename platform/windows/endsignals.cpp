#include "platform/endsignals.h"

#include "platform/threads.h"

#include <windows.h>

#include <atomic>
#include <csignal>

// The Windows forms of the ends that the Linux layer hears as signals: the console's control events (Ctrl+C,
// Ctrl+Break, its window closed, the user signing off, the system shutting down) and the end-of-session
// messages that a windowed program's top-level windows get. Each arrives on the watcher's thread as the signal
// a Linux user would send for it.
namespace platform {
namespace {

constexpr UINT kEndEvent = WM_APP + 1; // wParam: the signal's number
constexpr int kHangUp = 1;             // SIGHUP's number, which the Windows C library lacks

std::atomic<HWND> g_window{nullptr};

int SignalOfControlEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
        return kHangUp;
    default: // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
        return SIGTERM;
    }
}

BOOL WINAPI OnControlEvent(DWORD event)
{
    const HWND window = g_window.load();
    return window && PostMessageW(window, kEndEvent, static_cast<WPARAM>(SignalOfControlEvent(event)), 0);
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* watcher = reinterpret_cast<std::function<void(int)>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam && watcher)
            (*watcher)(SIGTERM);
        return 0;
    case kEndEvent:
        if (watcher)
            (*watcher)(static_cast<int>(wParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace

CEndSignalWatcher::CEndSignalWatcher(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    if (g_window.load())
        return;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ready)
        return;
    const bool started = StartThread(m_thread, [this, ready] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"vlBrowserEndOfSession";
        RegisterClassExW(&windowClass);
        // A hidden top-level window: message-only windows hear no end-of-session broadcast.
        const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                            windowClass.hInstance, nullptr);
        if (window) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_onSignal));
            g_window = window;
        }
        SetEvent(ready);
        if (!window)
            return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
    });
    // Without the thread the signals keep their handling.
    if (!started) {
        CloseHandle(ready);
        return;
    }
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    if (!g_window.load() || !SetConsoleCtrlHandler(OnControlEvent, TRUE)) {
        if (const HWND window = g_window.exchange(nullptr))
            PostMessageW(window, WM_CLOSE, 0, 0);
        m_thread.join();
    }
}

CEndSignalWatcher::~CEndSignalWatcher()
{
    if (!m_thread.joinable())
        return;
    SetConsoleCtrlHandler(OnControlEvent, FALSE);
    if (const HWND window = g_window.exchange(nullptr))
        PostMessageW(window, WM_CLOSE, 0, 0);
    m_thread.join();
}

void CEndSignalWatcher::Run() {}

} // namespace platform
