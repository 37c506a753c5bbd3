/*
 * Drives a test's event loop and gives it a call-centre server to talk to. PumpUntil is the base
 * of the other waits. CallCenterServer points SessionInfo at a peer process and sends it commands
 * over UDP; a reader thread parses the peer's JSON lines into m_recorded, and Drain copies them
 * under the mutex into texts, which the reader thread does not touch.
 */
#include "tests/callcenter/linktesting.h"

#include "base/processstate.h"
#include "callcenter/dovrinsocket.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <chrono>
#include <sstream>

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::PumpMessages(5);
    }
    return true;
}

void PumpTimerPeriods(timing::Milliseconds interval, int periods)
{
    struct Witness : platform::MessageReceiver
    {
        std::intptr_t OnWindowMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
        void OnWindowTimer(unsigned) override { ++fired; }
        int fired = 0;
    } witness;
    const platform::WindowHandle handle = platform::RegisterWindow(&witness);
    platform::SetTimer(handle, 1, timing::TimerInterval(interval));
    // A timeout fails the test but does not leave the function, so the window is still
    // unregistered before witness goes out of scope.
    EXPECT_TRUE(PumpUntil([&] { return witness.fired >= periods; }));
    platform::UnregisterWindow(handle);
}

void TestLink::OnCallRecord(const std::string& recId, const std::string& tellGuid)
{
    reports.emplace_back(recId, tellGuid);
}

CallCenterServer::CallCenterServer(const std::string& answer)
    : m_peer(PeerScript("callcenter_peer.py"), {"--answer", answer})
{
    // No reader thread starts in this case, which is why the destructor asks joinable() first.
    if (!m_peer.Ready())
        return;
    SessionInfo.ccip = "127.0.0.1";
    SessionInfo.serverport = std::to_string(m_peer.Number("port"));
    m_control.Open(0);
    // The peer sends to the program's socket even before the program has sent anything.
    Control("client " + std::to_string(g_callCenterSocket.LocalPort()));
    m_reader = std::thread([this] {
        std::string line;
        while (!m_stop) {
            // A read that yields no line goes round again, so the stop flag is checked.
            if (!m_peer.ReadLine(line, 1))
                continue;
            Json::Value record;
            std::istringstream stream(line);
            if (Json::parseFromStream(Json::CharReaderBuilder(), stream, &record, nullptr)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_recorded.push_back(record["text"].asString());
            }
        }
    });
}

CallCenterServer::~CallCenterServer()
{
    // Set before the join, which would otherwise not return. Joining here keeps m_peer and m_mutex
    // alive for as long as the thread uses them.
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
}

void CallCenterServer::Control(const std::string& command)
{
    m_control.SendTo("127.0.0.1", m_peer.Number("control"), command.data(), command.size());
}

void CallCenterServer::Drain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    texts = m_recorded;
}

bool CallCenterServer::WaitForRecords(size_t count, int timeoutMs)
{
    return PumpUntil(
        [&] {
            Drain();
            return texts.size() >= count;
        },
        timeoutMs);
}

bool SendDatagram(int port, const std::string& bytes)
{
    CUDPSocket sender;
    return sender.Open(0) && sender.SendTo("127.0.0.1", port, bytes.data(), bytes.size());
}
