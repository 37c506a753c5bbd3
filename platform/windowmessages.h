#pragma once

// Errors in platform/: every call returns false (or an empty text or handle) when the system refused it and
// leaves the reason to the caller's own message; nothing here throws or shows anything.

#include <cstdint>
#include <memory>

namespace platform {

// An opaque handle per live window. Handles are never reused, so a handle kept by a worker after its
// window has gone simply stops reaching anything.
using WindowHandle = std::uint64_t;
constexpr WindowHandle kNoWindow = 0;

// What a window does with the messages and timers addressed to its handle. Called on the thread that
// registered the window.
class MessageReceiver
{
public:
    virtual ~MessageReceiver() = default;
    virtual std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void OnWindowTimer(unsigned /*id*/) {}
};

// What main() sets up before windows are registered on its thread, for a program that brings no event loop
// of its own (the core's tests): a Qt core application on Linux when there is none yet, the thread's message
// queue on Windows.
class CMessageLoop
{
public:
    CMessageLoop(int& argc, char** argv);
    ~CMessageLoop();
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Delivers the calling thread's messages and timers that are due; when none is, waits up to milliseconds
// for one. For threads that run no event loop of their own.
void PumpMessages(unsigned milliseconds);

// Registers a receiver on the calling thread, which must run an event loop (on Linux Qt's, QCoreApplication
// being enough: no display is needed; on Windows the thread's message loop). Messages and timers are
// delivered through that loop.
WindowHandle RegisterWindow(MessageReceiver* receiver);
// From here on nothing reaches the receiver: its timers stop and messages not yet delivered are dropped.
// Safe to call while the receiver is handling one of its own messages.
void UnregisterWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// Safe from any thread; the message is delivered later on the window's thread. False when the window is gone.
bool PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// Delivers at once on the window's own thread; from another thread, waits until the window's thread has
// handled it. False when the window is gone.
bool SendMessage(WindowHandle window, unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                 std::intptr_t* result = nullptr);

// One repeating timer per (window, id); setting an id again restarts it with the new interval.
bool SetTimer(WindowHandle window, unsigned id, unsigned milliseconds);
bool KillTimer(WindowHandle window, unsigned id);

} // namespace platform
