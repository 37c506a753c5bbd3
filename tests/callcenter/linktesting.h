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

// A main window stand-in: a registered window handle carrying the link and recording its hooks. While it
// lives the registration timer runs at registerInterval.
class TestLinkWindow : public CCallCenterLink, public platform::MessageReceiver
{
public:
    explicit TestLinkWindow(timing::Milliseconds registerInterval = timing::SPeriods().registerInterval);
    ~TestLinkWindow() override;

    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnWindowTimer(unsigned id) override;

    platform::WindowHandle Handle() const { return m_handle; }

    std::vector<std::pair<std::string, std::string>> reports; // RunRecordTellScript calls
    std::vector<std::wstring> messages;                       // ShowLinkMessage calls
    int statusRefreshes = 0;
    int datagramMessages = 0;
    int registerTimerEvents = 0;

protected:
    void RunRecordTellScript(std::string recId, std::string tellGuid) override;
    void ShowLinkMessage(const std::wstring& text) override;
    void UpdateStatusLine() override;

private:
    timing::CTestTimings m_timings;
    platform::WindowHandle m_handle;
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
