/*
 * Both ways to start a thread go through StartThread, which turns std::system_error into false; a
 * shared counter lets tests force that path.
 */
#include "platform/threads.h"

#include <atomic>
#include <system_error>

namespace platform {
namespace {

// The start that fails first while a CThreadStartFault lives; 0 without one.
std::atomic<int> g_failFrom{0};
std::atomic<int> g_starts{0};

bool StartRefused()
{
    // Counts only while a fault is set: with failFrom 3, starts 1 and 2 pass, 3 onward fail.
    return g_failFrom.load() > 0 && ++g_starts >= g_failFrom.load();
}

} // namespace

bool StartDetachedThread(std::function<void()> work)
{
    std::thread thread;
    if (!StartThread(thread, std::move(work)))
        return false;
    thread.detach();
    return true;
}

bool StartThread(std::thread& thread, std::function<void()> work)
{
    try {
        if (StartRefused())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        thread = std::thread(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

CThreadStartFault::CThreadStartFault(int failFrom)
{
    // Zeroed before g_failFrom arms the counting, so a concurrent start is not counted and then
    // wiped.
    g_starts = 0;
    g_failFrom = failFrom;
}

CThreadStartFault::~CThreadStartFault()
{
    g_failFrom = 0;
}

} // namespace platform
