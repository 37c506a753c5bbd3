// The receive path of the call-centre link: any datagram from the server's address goes through the
// program's socket and receive hook into the link's queue, then through its handling on the link's thread.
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
        Require(g_callCenterSocket.Open(0) && sender.Open(0) && transport.Open(0), "the loopback sockets open");
    }
    CFuzzLink link;
    CUDPSocket sender;
    CCollectingSocket transport; // the same receive path without the link, to see the text it hands on
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SLinkBench bench;
    if (size > 65507)
        return -1;
    const char* bytes = reinterpret_cast<const char*>(data);
    Require(bench.sender.SendTo("127.0.0.1", bench.transport.LocalPort(), bytes, size), "the datagram is sent");
    std::string text;
    Require(bench.transport.Take(text), "the datagram arrives");
    // The hook gets the datagram up to its first zero byte, cut to the receive buffer.
    std::string expected(bytes, std::min(size, CUDPSocket::kReceiveBufferSize));
    expected = expected.substr(0, expected.find('\0'));
    Require(text == expected, "the received text is the datagram up to its first zero byte, at most 256 bytes");

    const int handled = bench.link.m_nHandled;
    Require(bench.sender.SendTo("127.0.0.1", g_callCenterSocket.LocalPort(), bytes, size), "the datagram is sent");
    Require(CFuzzLink::PumpUntil([&] { return bench.link.m_nHandled > handled; }),
            "the datagram is handled on the link's thread");
    Require(bench.link.m_nHandled == handled + 1, "every datagram is handled once");
    return 0;
}
