/*
 * Runs the message loop on the target's thread until a condition holds, and queues received texts
 * until the target takes them; both waits share the same ten-second bound.
 */
#include "tests/fuzz/linkfuzz.h"

#include "platform/windowmessages.h"

#include <chrono>

namespace {

// Far above any loopback delay: reaching it means the datagram is gone, not late.
constexpr std::chrono::seconds kArrivalBound{10};

} // namespace

bool CFuzzLink::EnsureEventLoop()
{
    // Static like the loop, so that the arguments last as long as the object they were given to.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Lives as long as the target's process.
    static platform::CMessageLoop* const loop = new platform::CMessageLoop(argc, argv);
    (void)loop;
    return true;
}

void CFuzzLink::OnCallRecord(const std::string& recId, const std::string& tellGuid)
{
    ++m_nReports;
    m_strLastRecId = recId;
    m_strLastTellGuid = tellGuid;
}

bool CFuzzLink::PumpUntil(const std::function<bool()>& done)
{
    const auto bound = std::chrono::steady_clock::now() + kArrivalBound;
    // The condition is tested before the clock, so one that already holds succeeds without pumping
    // a message.
    while (!done()) {
        if (std::chrono::steady_clock::now() > bound)
            return false;
        platform::PumpMessages(5);
    }
    return true;
}

void CCollectingSocket::OnReceive(const std::string&, int, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(text);
    m_arrived.notify_all();
}

bool CCollectingSocket::Take(std::string& text)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before any waiting, so a text that came earlier is not missed; on a
    // timeout the caller's text is left unchanged.
    if (!m_arrived.wait_for(lock, kArrivalBound, [this] { return !m_texts.empty(); }))
        return false;
    text = m_texts.front();
    m_texts.pop_front();
    return true;
}
