#pragma once

#include "base/timing.h"
#include "callcenter/callcenterlink.h"
#include "platform/udpsocket.h"
#include "platform/windowmessages.h"
#include "tests/support/peerprocess.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Runs the Qt event loop of the test's thread until done() holds or timeoutMs passes.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000);
// Runs the event loop until a witness timer of this interval, started now, has fired periods times: by then
// a timer of the same interval started earlier has fired at least as often. Shows that something does NOT
// happen without guessing how long it would take.
void PumpTimerPeriods(timing::Milliseconds interval, int periods);

// The session's side of a call-centre link: records what the link reports.
class TestLink : public ILinkListener
{
public:
    void OnLinkStateChanged() override { ++stateChanges; }
    void OnCallRecord(const std::string& recId, const std::string& tellGuid) override;
    void OnLinkMessage(const std::wstring& text) override { messages.push_back(text); }

    std::vector<std::pair<std::string, std::string>> reports; // OnCallRecord calls
    std::vector<std::wstring> messages;                       // OnLinkMessage calls
    int stateChanges = 0;                                     // one per handled datagram
    CCallCenterLink link{*this};
};

// The call-centre peer with its recorded datagrams. The program's socket (g_callCenterSocket, opened by
// the test main) is pointed at it through SessionInfo.
class CallCenterServer
{
public:
    explicit CallCenterServer(const std::string& answer = "9001");
    ~CallCenterServer();

    bool Ready() const { return m_peer.Ready(); }
    // Sends one control command to the peer.
    void Control(const std::string& command);
    // Copies what the peer has recorded so far into texts, without waiting.
    void Drain();
    // Pumps the event loop until the peer has recorded count datagrams in all.
    bool WaitForRecords(size_t count, int timeoutMs = 15000);

    std::vector<std::string> texts; // every datagram the peer received, in order

private:
    PeerProcess m_peer;
    CUDPSocket m_control; // sends the control commands; what comes back is not read
    // The peer's lines are read on a thread of their own so that the test thread keeps its event loop going.
    std::mutex m_mutex;
    std::vector<std::string> m_recorded;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// Sends bytes from a fresh socket to 127.0.0.1:port.
bool SendDatagram(int port, const std::string& bytes);
