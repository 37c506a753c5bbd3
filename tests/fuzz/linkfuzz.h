#pragma once

#include "callcenter/callcenterlink.h"
#include "platform/udpsocket.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// The session's side of a call-centre link for the fuzz targets, with the event loop the link's messages
// and timer need on the target's thread.
class CFuzzLink : public ILinkListener
{
public:
    void OnLinkStateChanged() override { ++m_nHandled; }
    void OnCallRecord(const std::string& recId, const std::string& tellGuid) override;
    void OnLinkMessage(const std::wstring&) override {}

    // Runs the event loop until done() holds; false when it did not within a generous bound.
    static bool PumpUntil(const std::function<bool()>& done);
    // Makes the application object of the target's thread once; true.
    static bool EnsureEventLoop();

    int m_nHandled = 0; // datagrams the link has handled
    int m_nReports = 0;
    std::string m_strLastRecId;
    std::string m_strLastTellGuid;

private:
    bool m_bEventLoop = EnsureEventLoop(); // before the link, which registers its message handle

public:
    CCallCenterLink link{*this};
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
