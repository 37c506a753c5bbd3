// The receive path of the call-centre link: any datagram from the server's address goes through the
// program's socket and receive hook into the link's queue, then through the window thread's handling.
// Input: the datagram.
#include "base/processstate.h"
#include "callcenter/dovrinsocket.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/linkfuzz.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

struct SLinkBench
{
    SLinkBench()
    {
        SessionInfo.ccip = "127.0.0.1";
        Require(g_callCenterSocket.Open(0) && sender.Open(0), "the loopback sockets open");
    }
    CFuzzLink link;
    CUDPSocket sender;
};

// The next text the receive hook queued; false when none came within a bound far above any loopback delay.
bool TakeQueued(CCallCenterLink& link, std::string& text)
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!link.m_datagrams.Pop(text)) {
        if (std::chrono::steady_clock::now() > bound)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SLinkBench bench;
    if (size > 65507)
        return -1;
    Require(bench.sender.SendTo("127.0.0.1", g_callCenterSocket.LocalPort(), reinterpret_cast<const char*>(data), size),
            "the datagram is sent");
    std::string text;
    Require(TakeQueued(bench.link, text), "the datagram reaches the link's queue");

    // The hook gets the datagram up to its first zero byte, cut to the receive buffer.
    std::string expected(reinterpret_cast<const char*>(data), std::min(size, CUDPSocket::kReceiveBufferSize));
    expected = expected.substr(0, expected.find('\0'));
    Require(text == expected, "the received text is the datagram up to its first zero byte, at most 256 bytes");

    bench.link.m_datagrams.Push(text);
    bench.link.ProcessDatagrams();
    bench.link.ReportCallRecord();
    Require(bench.link.m_datagrams.GetCount() == 0, "every queued text is handled");
    return 0;
}
