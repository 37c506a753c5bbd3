#pragma once

#include <functional>
#include <thread>

namespace platform {

// Starts work on a new thread that is never joined. False when the thread cannot be created.
bool StartDetachedThread(std::function<void()> work);

// Starts work on thread, which the caller joins. False, with thread left empty, when the system cannot
// create one (the process's thread limit, memory).
bool StartThread(std::thread& thread, std::function<void()> work);

// For tests: while an instance lives, every thread start from the failFrom-th on (counted from the
// instance's construction, 1 being the first) fails as the system's refusal does. Not nested.
class CThreadStartFault
{
public:
    explicit CThreadStartFault(int failFrom = 1);
    ~CThreadStartFault();
    CThreadStartFault(const CThreadStartFault&) = delete;
    CThreadStartFault& operator=(const CThreadStartFault&) = delete;
};

} // namespace platform
