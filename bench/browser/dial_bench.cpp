// Dial latency: from the page's navigation to a "qlt:" URL until the scheme handler's sink runs, and
// until the dial datagram that DialFromUrl sends reaches a local UDP receiver. 200 dials after 20 to
// warm up; median and 99th percentile in milliseconds.

#include "base/processstate.h"
#include "base/textconv.h"
#include "browser/browserengine.h"
#include "callcenter/callcenterlink.h"
#include "callcenter/dialrequest.h"
#include "callcenter/dovrinsocket.h"
#include "platform/udpsocket.h"
#include "platform/windowmessages.h"
#include "tests/support/peerprocess.h"

#include <QApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> g_sinkAt{0};
std::atomic<long long> g_datagramAt{0};
std::atomic<int> g_datagrams{0};

long long Now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The main window's part of the dial road: the link that DialFromUrl stores the record id in.
class BenchLink : public CCallCenterLink, public platform::MessageReceiver
{
public:
    std::intptr_t OnWindowMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }

protected:
    void RunRecordTellScript(std::string, std::string) override {}
    void ShowLinkMessage(const std::wstring&) override {}
    void UpdateStatusLine() override {}
};

// Stands in for the call-centre server.
class Receiver : public CUDPSocket
{
public:
    void OnReceive(const std::string&, int, const std::string& text) override
    {
        if (text.find("8061") != std::string::npos) {
            g_datagramAt = Now();
            ++g_datagrams;
        }
    }
};

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (done() || Clock::now() > deadline)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return done();
}

void Report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.99))];
    std::printf("%-40s median %6.2f ms   p99 %6.2f ms   (%zu dials)\n", what, median, p99, ms.size());
}

} // namespace

int main(int argc, char** argv)
{
    // The view is never shown: keep Chromium from slowing a hidden page down.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-renderer-backgrounding --disable-background-timer-throttling");
    PrepareBrowserEngine();
    QApplication app(argc, argv);

    TempDir base;
    PeerProcess peer(PeerScript("page_peer.py"));
    if (!peer.Ready() || !InitBrowserEngine(WideFromUtf8(base.Path() + "/"), [](const std::string& url) {
            g_sinkAt = Now();
            DialFromUrl(url);
        })) {
        std::fprintf(stderr, "dial_bench: the page peer or the browser engine did not start\n");
        return 1;
    }

    Receiver server;
    BenchLink link;
    const platform::WindowHandle window = platform::RegisterWindow(&link);
    link.AttachWindow(window);
    if (!server.Open(0) || !g_callCenterSocket.Open(0)) {
        std::fprintf(stderr, "dial_bench: no UDP socket\n");
        return 1;
    }
    SessionInfo.ccip = "127.0.0.1";
    SessionInfo.serverport = std::to_string(server.LocalPort());
    SessionInfo.phone = "8001";
    SessionInfo.companyid = "1001";

    int result = 0;
    {
        QWebEngineView view;
        view.setPage(new QWebEnginePage(BrowserProfile(), &view));
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.load(QUrl(QStringLiteral("http://127.0.0.1:%1/plain").arg(peer.Number())));
        if (!loaded.wait(30000)) {
            std::fprintf(stderr, "dial_bench: the page did not load\n");
            return 1;
        }

        std::vector<double> toSink, toDatagram;
        const int warmUp = 20, dials = 200;
        for (int i = 0; i < warmUp + dials; ++i) {
            const int datagramsBefore = g_datagrams;
            g_sinkAt = 0;
            const long long start = Now();
            view.page()->runJavaScript(
                QStringLiteral("location.href = 'qlt:callee=%1&rec-id=%2'").arg(1000 + i).arg(i));
            if (!WaitUntil([&]() { return g_sinkAt != 0 && g_datagrams > datagramsBefore; }, 10000)) {
                std::fprintf(stderr, "dial_bench: dial %d was lost\n", i);
                result = 1;
                break;
            }
            if (i >= warmUp) {
                toSink.push_back((g_sinkAt - start) / 1000.0);
                toDatagram.push_back((g_datagramAt - start) / 1000.0);
            }
        }
        if (result == 0) {
            Report("navigation to qlt: -> scheme handler", toSink);
            Report("navigation to qlt: -> datagram at server", toDatagram);
        }
    }
    link.DetachWindow();
    platform::UnregisterWindow(window);
    g_callCenterSocket.Close();
    server.Close();
    ShutdownBrowserEngine();
    return result;
}
