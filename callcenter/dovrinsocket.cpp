#include "callcenter/dovrinsocket.h"

#include "base/processstate.h"
#include "callcenter/callcenterlink.h"
#include "callcenter/protocol.h"

#include <limits>

CDovrinSocket g_callCenterSocket;

CDovrinSocket::~CDovrinSocket()
{
    Close();
}

// Receive thread.
void CDovrinSocket::OnReceive(const std::string& ip, int, const std::string& text)
{
    WithAttachedLink([&](CCallCenterLink& link) { link.ReceiveDatagram(ip, text); });
}

bool SendToCallCenter(const std::string& text)
{
    const long long port = ReadDecimal(SessionInfo.serverport);
    if (port <= 0 || port > std::numeric_limits<int>::max())
        return false;
    return g_callCenterSocket.SendTo(SessionInfo.ccip, static_cast<int>(port), text.data(), text.size());
}
