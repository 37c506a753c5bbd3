#pragma once

#include "platform/udpsocket.h"

#include <functional>
#include <string>

// The call-centre socket: received datagrams go to the receiver it was made with (the attached link's
// receive hook, callcenterlink.cpp), on the receive thread.
class CDovrinSocket : public CUDPSocket
{
public:
    using Receiver = std::function<void(const std::string& ip, const std::string& text)>;
    explicit CDovrinSocket(Receiver receiver);
    // Stops the receive thread before this object's part of the vtable goes.
    ~CDovrinSocket() override;

    void OnReceive(const std::string& ip, int port, const std::string& text) override;

private:
    const Receiver m_receiver;
};

// The program's one call-centre socket; opened once after the back-office sign-in, closed by the shutdown
// sequence once the main window has gone, before the libraries are released.
extern CDovrinSocket g_callCenterSocket;

// Sends text as one datagram to SessionInfo.ccip at SessionInfo.serverport (read as a decimal integer)
// through g_callCenterSocket. False when the socket is not open or the endpoint is not usable.
bool SendToCallCenter(const std::string& text);
