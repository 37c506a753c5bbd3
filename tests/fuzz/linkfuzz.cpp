#include "tests/fuzz/linkfuzz.h"

#include <chrono>

namespace {

// Far above any loopback delay: reaching it means the datagram is gone, not late.
constexpr std::chrono::seconds kArrivalBound{10};

// Never registered, so nothing reaches it.
constexpr platform::WindowHandle kUnreachableWindow = 0x7fffffff;

} // namespace

CFuzzLink::CFuzzLink()
{
    AttachWindow(kUnreachableWindow);
}

void CFuzzLink::RunRecordTellScript(std::string recId, std::string tellGuid)
{
    m_strLastRecId = recId;
    m_strLastTellGuid = tellGuid;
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
    if (!m_arrived.wait_for(lock, kArrivalBound, [this] { return !m_texts.empty(); }))
        return false;
    text = m_texts.front();
    m_texts.pop_front();
    return true;
}
