// The dial URL of a back-office page: whatever the page writes, at most one dial message goes to the
// call-centre server, and it is made of the message's own elements only (a value never adds one).
// Input: the qlt: URL as the scheme handler passes it on.
#include "base/processstate.h"
#include "callcenter/agentphones.h"
#include "callcenter/dialrequest.h"
#include "callcenter/dovrinsocket.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/linkfuzz.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

const char kEndMarker[] = "<end-of-dial/>";

struct SDialBench
{
    SDialBench()
    {
        Require(server.Open(0) && g_callCenterSocket.Open(0), "the loopback sockets open");
        SessionInfo.ccip = "127.0.0.1";
        SessionInfo.serverport = std::to_string(server.LocalPort());
        SessionInfo.companyid = "1002";
        SetAgentPhones("13800000000", "8001");
    }
    CFuzzLink link;
    CCollectingSocket server;
};

// The text is a run of <Name>value</Name> elements of the dial messages, perhaps cut short at its end
// by the receive buffer; no value holds an angle bracket.
bool OnlyDialElements(const std::string& text, bool cut)
{
    static const std::set<std::string> names = {"MsgType",     "TelNum",   "CallerNo", "CalleeNo",
                                                "CallJuXiang", "TellGuid", "SHREF"};
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '<')
            return false;
        const std::size_t nameEnd = text.find('>', at);
        if (nameEnd == std::string::npos)
            return cut;
        if (names.count(text.substr(at + 1, nameEnd - at - 1)) == 0)
            return false;
        const std::string close = "</" + text.substr(at + 1, nameEnd - at - 1) + ">";
        const std::size_t valueEnd = std::min(text.find('<', nameEnd + 1), text.size());
        if (text.find('>', nameEnd + 1) < valueEnd)
            return false;
        const std::string rest = text.substr(valueEnd, close.size());
        if (rest != close)
            return cut && close.compare(0, rest.size(), rest) == 0;
        at = valueEnd + close.size();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SDialBench bench;
    const std::string url(reinterpret_cast<const char*>(data), size);
    // The engine hands a zero byte on escaped (%00); a raw one would only cut the message at the receiver.
    if (url.find('\0') != std::string::npos)
        return -1;
    DialFromUrl(url);
    Require(SendToCallCenter(kEndMarker), "the end marker is sent");

    std::string message;
    Require(bench.server.Take(message), "a datagram arrives");
    if (message == kEndMarker)
        return 0;
    std::string marker;
    Require(bench.server.Take(marker) && marker == kEndMarker, "one dial request sends at most one message");
    const bool cut = message.size() == CUDPSocket::kReceiveBufferSize;
    Require(message.rfind("<MsgType>80", 0) == 0, "a dial message starts with its type");
    Require(OnlyDialElements(message, cut), "a dial message holds only its own elements");
    return 0;
}
