#pragma once

#include "callcenter/callcenterlink.h"
#include "platform/udpsocket.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

// A call-centre link for the fuzz targets: attached to a window handle that reaches nothing, so posted
// messages and timers go nowhere and the window thread's work is called by the target itself.
class CFuzzLink : public CCallCenterLink
{
public:
    CFuzzLink();

    std::string m_strLastRecId;
    std::string m_strLastTellGuid;

protected:
    void RunRecordTellScript(std::string recId, std::string tellGuid) override;
    void ShowLinkMessage(const std::wstring&) override {}
    void UpdateStatusLine() override {}
};

// A UDP socket on 127.0.0.1 that keeps what it receives until the target takes it.
class CCollectingSocket : public CUDPSocket
{
public:
    void OnReceive(const std::string& ip, int port, const std::string& text) override;
    // The next received text; false when none came within a generous bound (a datagram lost on loopback).
    bool Take(std::string& text);

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::string> m_texts;
};
