#include "platform/windowmessages.h"

#include <windows.h>
// <windows.h> names PostMessage and SendMessage as macros for their wide forms; ours are functions.
#undef PostMessage
#undef SendMessage

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <unordered_map>

// Each registered window is a message-only window of the registering thread: Windows itself delivers on that
// thread, runs the timers and carries a waiting sender's message over.
namespace platform {
namespace {

// Private numbers of the message-only windows, above every number of the program's own (WM_APP and up).
constexpr UINT kDeliver = WM_APP + 1; // one queued message of the receiver's is due
constexpr UINT kWork = WM_APP + 2;    // wParam: the window's handle, lParam: work to run for it

struct Posted
{
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

struct Window
{
    MessageReceiver* receiver;
    HWND hwnd;
    DWORD thread;
    std::deque<Posted> queue;
    std::set<unsigned> timers;
};

std::mutex g_registryMutex;
std::unordered_map<WindowHandle, Window> g_registry;
std::atomic<WindowHandle> g_nextHandle{1};

Window* Find(WindowHandle window)
{
    const auto it = g_registry.find(window);
    return it == g_registry.end() ? nullptr : &it->second;
}

MessageReceiver* ReceiverOf(WindowHandle window)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Window* found = Find(window);
    return found ? found->receiver : nullptr;
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto handle = static_cast<WindowHandle>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case kDeliver: {
        Posted posted{};
        MessageReceiver* receiver = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_registryMutex);
            Window* window = Find(handle);
            if (!window || window->queue.empty())
                return 0;
            posted = window->queue.front();
            window->queue.pop_front();
            receiver = window->receiver;
        }
        receiver->OnWindowMessage(posted.message, posted.wParam, posted.lParam);
        return 0;
    }
    case kWork:
        // A window handle that Windows gave again to a newer window never runs work meant for the old one.
        if (static_cast<WindowHandle>(wParam) != handle || !ReceiverOf(handle))
            return 0;
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return 1;
    case WM_TIMER:
        if (MessageReceiver* receiver = ReceiverOf(handle))
            receiver->OnWindowTimer(static_cast<unsigned>(wParam));
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

const wchar_t* WindowClass()
{
    static const wchar_t* const name = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"vlBrowserMessageWindow";
        RegisterClassExW(&windowClass);
        return windowClass.lpszClassName;
    }();
    return name;
}

// Runs work on the window's thread and waits for it; directly when that is the calling thread. False when the
// window is gone, also when it goes while the work waits.
bool RunOnWindowThread(WindowHandle window, const std::function<void()>& work)
{
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        Window* found = Find(window);
        if (!found)
            return false;
        if (found->thread != GetCurrentThreadId())
            hwnd = found->hwnd;
    }
    if (!hwnd) {
        work();
        return true;
    }
    DWORD_PTR ran = 0;
    return SendMessageTimeoutW(hwnd, kWork, static_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&work), SMTO_BLOCK,
                               INFINITE, &ran) != 0 &&
           ran == 1;
}

} // namespace

struct CMessageLoop::State
{
};

CMessageLoop::CMessageLoop(int&, char**) : m_state(std::make_unique<State>())
{
    // The thread's message queue exists from its first look at it.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

CMessageLoop::~CMessageLoop() = default;

void PumpMessages(unsigned milliseconds)
{
    MSG message;
    bool delivered = false;
    for (int round = 0; round < 2 && !delivered; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            delivered = true;
        }
        if (!delivered && round == 0 && milliseconds > 0)
            MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

WindowHandle RegisterWindow(MessageReceiver* receiver)
{
    const HWND hwnd = CreateWindowExW(0, WindowClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    if (!hwnd)
        return kNoWindow;
    const WindowHandle handle = g_nextHandle++;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(handle));
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry[handle] = Window{receiver, hwnd, GetCurrentThreadId(), {}, {}};
    return handle;
}

void UnregisterWindow(WindowHandle window)
{
    HWND hwnd = nullptr;
    DWORD thread = 0;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        Window* found = Find(window);
        if (!found)
            return;
        hwnd = found->hwnd;
        thread = found->thread;
        g_registry.erase(window);
    }
    // Destroying the window drops its timers and whatever is still queued for it; only its own thread may.
    if (thread == GetCurrentThreadId())
        DestroyWindow(hwnd);
    else
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

bool IsWindow(WindowHandle window)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    return Find(window) != nullptr;
}

bool PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Window* found = Find(window);
    if (!found || !PostMessageW(found->hwnd, kDeliver, 0, 0))
        return false;
    found->queue.push_back({message, wParam, lParam});
    return true;
}

bool SendMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                 std::intptr_t* result)
{
    return RunOnWindowThread(window, [&] {
        MessageReceiver* receiver = ReceiverOf(window);
        const std::intptr_t value = receiver ? receiver->OnWindowMessage(message, wParam, lParam) : 0;
        if (result)
            *result = value;
    });
}

bool SetTimer(WindowHandle window, unsigned id, unsigned milliseconds)
{
    bool started = false;
    return RunOnWindowThread(window,
                             [&] {
                                 std::lock_guard<std::mutex> lock(g_registryMutex);
                                 Window* found = Find(window);
                                 // Setting an id again replaces its timer.
                                 started = found && ::SetTimer(found->hwnd, id, milliseconds, nullptr) != 0;
                                 if (started)
                                     found->timers.insert(id);
                             }) &&
           started;
}

bool KillTimer(WindowHandle window, unsigned id)
{
    bool stopped = false;
    return RunOnWindowThread(window,
                             [&] {
                                 std::lock_guard<std::mutex> lock(g_registryMutex);
                                 Window* found = Find(window);
                                 stopped = found && found->timers.erase(id) == 1 && ::KillTimer(found->hwnd, id);
                             }) &&
           stopped;
}

} // namespace platform
