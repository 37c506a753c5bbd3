// The receive path of the call-centre link: any datagram from the server's address goes through the real
// socket and receive hook, then the window thread's handling of the queued texts.
// Input: the datagram.
#include "base/processstate.h"
#include "callcenter/dovrinsocket.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/linkfuzz.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// The program's receive socket, telling the target what its hook handed on.
class CWatchedSocket : public CDovrinSocket
{
public:
    void OnReceive(const std::string& ip, int port, const std::string& text) override
    {
        CDovrinSocket::OnReceive(ip, port, text);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received = true;
        m_text = text;
        m_arrived.notify_all();
    }

    bool Take(std::string& text)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_arrived.wait_for(lock, std::chrono::seconds(10), [this] { return m_received; }))
            return false;
        m_received = false;
        text = m_text;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    bool m_received = false;
    std::string m_text;
};

struct SLinkBench
{
    SLinkBench()
    {
        SessionInfo.ccip = "127.0.0.1";
        Require(receiver.Open(0) && sender.Open(0), "the loopback sockets open");
    }
    CFuzzLink link;
    CWatchedSocket receiver;
    CUDPSocket sender;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SLinkBench bench;
    if (size > 65507)
        return -1;
    Require(bench.sender.SendTo("127.0.0.1", bench.receiver.LocalPort(), reinterpret_cast<const char*>(data), size),
            "the datagram is sent");
    std::string text;
    Require(bench.receiver.Take(text), "the datagram arrives");

    // The hook gets the datagram up to its first zero byte, cut to the receive buffer.
    std::string expected(reinterpret_cast<const char*>(data), std::min(size, CUDPSocket::kReceiveBufferSize));
    expected = expected.substr(0, expected.find('\0'));
    Require(text == expected, "the received text is the datagram up to its first zero byte, at most 256 bytes");

    bench.link.ProcessDatagrams();
    bench.link.ReportCallRecord();
    Require(bench.link.m_datagrams.GetCount() == 0, "every queued text is handled");
    return 0;
}
