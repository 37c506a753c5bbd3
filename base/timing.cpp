/*
 * Serves periods and pauses from real time or, while one lives, from the innermost CTestTimings,
 * reached through g_test under g_lock. Pause and Wait ask TakeTestPause first and wait if it
 * declines. Instances are linked through m_previous, so they must end in reverse order of their
 * creation.
 */
#include "base/timing.h"

#include "base/workers.h"

#include <mutex>
#include <thread>

namespace timing {
namespace {

std::mutex g_lock;
CTestTimings* g_test = nullptr; // guarded by g_lock

} // namespace

// True when a test's timings are in force: the span is noted instead of waited for.
bool TakeTestPause(Milliseconds span)
{
    std::function<void(Milliseconds)> action;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_test)
            return false;
        g_test->m_pauses.push_back(span);
        action = g_test->m_action;
    }
    // Runs a copy after the lock is released, so the action may block or call Pauses() without a
    // deadlock.
    if (action)
        action(span);
    return true;
}

SPeriods Periods()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_test ? g_test->m_periods : SPeriods();
}

bool Pause(Milliseconds span)
{
    // Under a test the result is true, even after a stop request.
    return TakeTestPause(span) || WaitUnlessStopped(span);
}

void Wait(Milliseconds span)
{
    if (!TakeTestPause(span))
        std::this_thread::sleep_for(span);
}

CTestTimings::CTestTimings(const SPeriods& periods) : m_periods(periods)
{
    std::lock_guard<std::mutex> hold(g_lock);
    m_previous = g_test;
    g_test = this;
}

CTestTimings::~CTestTimings()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_test = m_previous;
}

std::vector<Milliseconds> CTestTimings::Pauses() const
{
    std::lock_guard<std::mutex> hold(g_lock);
    return m_pauses;
}

void CTestTimings::SetPauseAction(std::function<void(Milliseconds span)> action)
{
    std::lock_guard<std::mutex> hold(g_lock);
    m_action = std::move(action);
}

} // namespace timing
