#include "tests/callcenter/linktesting.h"

#include "base/messageids.h"
#include "base/processstate.h"
#include "callcenter/dovrinsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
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
    EXPECT_TRUE(PumpUntil([&] { return witness.fired >= periods; }));
    platform::UnregisterWindow(handle);
}

TestLinkWindow::TestLinkWindow(timing::Milliseconds registerInterval)
    : m_timings([registerInterval] {
          timing::SPeriods periods;
          periods.registerInterval = registerInterval;
          return periods;
      }()),
      m_handle(platform::RegisterWindow(this))
{
    AttachWindow(m_handle);
}

TestLinkWindow::~TestLinkWindow()
{
    DetachWindow();
    platform::UnregisterWindow(m_handle);
}

std::intptr_t TestLinkWindow::OnWindowMessage(unsigned message, std::uintptr_t, std::intptr_t)
{
    if (message == WM_DATAGRAM) {
        ++datagramMessages;
        ProcessDatagrams();
    } else if (message == WM_RECORD_TELL) {
        ReportCallRecord();
    }
    return 0;
}

void TestLinkWindow::OnWindowTimer(unsigned id)
{
    if (id == TIMER_REGISTER) {
        ++registerTimerEvents;
        OnRegisterTimer();
    }
}

void TestLinkWindow::RunRecordTellScript(std::string recId, std::string tellGuid)
{
    reports.emplace_back(recId, tellGuid);
}

void TestLinkWindow::ShowLinkMessage(const std::wstring& text)
{
    messages.push_back(text);
}

void TestLinkWindow::UpdateStatusLine()
{
    ++statusRefreshes;
}

CallCenterServer::CallCenterServer(const std::string& answer)
    : m_peer(PeerScript("callcenter_peer.py"), {"--answer", answer})
{
    if (!m_peer.Ready())
        return;
    SessionInfo.ccip = "127.0.0.1";
    SessionInfo.serverport = std::to_string(m_peer.Number("port"));
    m_controlFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in control{};
    control.sin_family = AF_INET;
    control.sin_port = htons(static_cast<uint16_t>(m_peer.Number("control")));
    control.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(m_controlFd, reinterpret_cast<sockaddr*>(&control), sizeof control);
    // The peer sends to the program's socket even before the program has sent anything.
    Control("client " + std::to_string(g_callCenterSocket.LocalPort()));
    m_reader = std::thread([this] {
        std::string line;
        while (!m_stop) {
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
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_controlFd >= 0)
        ::close(m_controlFd);
}

void CallCenterServer::Control(const std::string& command)
{
    ::send(m_controlFd, command.data(), command.size(), 0);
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

bool SendDatagramFrom(const std::string& fromIp, int port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, fromIp.c_str(), &local.sin_addr);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(port));
    destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool sent = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&destination),
                               sizeof destination) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return sent;
}
