/*
 * Passes received texts straight on to the receiver and sends texts to the endpoint that
 * SessionInfo holds at the moment of each send.
 */
#include "callcenter/dovrinsocket.h"

#include "base/processstate.h"
#include "callcenter/protocol.h"

#include <limits>
#include <utility>

CDovrinSocket::CDovrinSocket(Receiver receiver) : m_receiver(std::move(receiver)) {}

CDovrinSocket::~CDovrinSocket()
{
    Close();
}

// Receive thread.
void CDovrinSocket::OnReceive(const std::string& ip, int, const std::string& text)
{
    m_receiver(ip, text);
}

bool SendToCallCenter(const std::string& text)
{
    const long long port = ReadDecimal(SessionInfo.serverport);
    // The upper bound keeps the cast to int from changing the value.
    if (port <= 0 || port > std::numeric_limits<int>::max())
        return false;
    return g_callCenterSocket.SendTo(SessionInfo.ccip, static_cast<int>(port), text.data(), text.size());
}
