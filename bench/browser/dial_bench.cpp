// Dial latency, the program beside a bare anchor in the same run: from a page's `location.href = 'qlt:...'`
// to the dial datagram at a local UDP receiver. The program's page dials in its navigation hook through
// DialFromUrl; the anchor is a bare Qt WebEngine view on a profile of its own whose bare scheme handler
// sends the URL as a datagram and fails the request. Dials alternate between the two, 2,500 each after
// 50 to warm up; median and 99th percentile in milliseconds, and the program's over the anchor's.

#include "base/processstate.h"
#include "base/textconv.h"
#include "browser/browserengine.h"
#include "browser/dialpage.h"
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
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> g_datagramAt{0};
std::atomic<int> g_datagrams{0};

long long Now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The session's part of the dial road: the link that DialFromUrl stores the record id in.
class BenchLink : public ILinkListener
{
public:
    void OnLinkStateChanged() override {}
    void OnCallRecord(const std::string&, const std::string&) override {}
    void OnLinkMessage(const std::wstring&) override {}

    CCallCenterLink link{*this};
};

// Stands in for the call-centre server: the program's 8061 messages and the anchor's URLs alike.
class Receiver : public CUDPSocket
{
public:
    void OnReceive(const std::string&, int, const std::string& text) override
    {
        if (text.find("8061") != std::string::npos || text.find("qlt:") != std::string::npos) {
            g_datagramAt = Now();
            ++g_datagrams;
        }
    }
};

// The anchor: what a bare scheme handler does with a request of the scheme.
class BareHandler : public QWebEngineUrlSchemeHandler
{
public:
    BareHandler(CUDPSocket& socket, int port) : m_socket(socket), m_port(port) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QByteArray url = job->requestUrl().toEncoded();
        m_socket.SendTo("127.0.0.1", m_port, url.constData(), static_cast<size_t>(url.size()));
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
    }

private:
    CUDPSocket& m_socket;
    const int m_port;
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

struct Figures
{
    double median;
    double p99;
};

Figures Percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const size_t p99 = (ms.size() * 99 + 99) / 100 - 1;
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, p99)]};
}

// One dial from view's page: the time in milliseconds until its datagram is at the receiver, or -1.
double Dial(QWebEngineView& view, int i)
{
    const int datagramsBefore = g_datagrams;
    const long long start = Now();
    view.page()->runJavaScript(QStringLiteral("location.href = 'qlt:callee=%1&rec-id=%2'").arg(1000 + i).arg(i));
    if (!WaitUntil([&]() { return g_datagrams > datagramsBefore; }, 10000))
        return -1;
    return (g_datagramAt - start) / 1000.0;
}

bool LoadPage(QWebEngineView& view, const QString& url)
{
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.load(QUrl(url));
    return loaded.wait(30000);
}

} // namespace

int main(int argc, char** argv)
{
    // The views are never shown: keep Chromium from slowing a hidden page down.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-renderer-backgrounding --disable-background-timer-throttling");
    PrepareBrowserEngine();
    QApplication app(argc, argv);

    TempDir base;
    PeerProcess peer(PeerScript("page_peer.py"));
    if (!peer.Ready() || !InitBrowserEngine(WideFromUtf8(base.Path() + "/"), DialFromUrl)) {
        std::fprintf(stderr, "dial_bench: the page peer or the browser engine did not start\n");
        return 1;
    }

    Receiver server;
    CUDPSocket bareSocket;
    BenchLink link;
    if (!server.Open(0) || !g_callCenterSocket.Open(0) || !bareSocket.Open(0)) {
        std::fprintf(stderr, "dial_bench: no UDP socket\n");
        return 1;
    }
    SessionInfo.ccip = "127.0.0.1";
    SessionInfo.serverport = std::to_string(server.LocalPort());
    SessionInfo.phone = "8001";
    SessionInfo.companyid = "1001";

    int result = 0;
    {
        // A profile of its own, off the record, so that the program's handler never sees the anchor's requests.
        QWebEngineProfile bareProfile;
        BareHandler bareHandler(bareSocket, server.LocalPort());
        bareProfile.installUrlSchemeHandler("qlt", &bareHandler);
        QWebEngineView program;
        program.setPage(new CDialPage(BrowserProfile(), &program));
        QWebEngineView bare;
        bare.setPage(new QWebEnginePage(&bareProfile, &bare));
        const QString page = QStringLiteral("http://127.0.0.1:%1/plain").arg(peer.Number());
        if (!LoadPage(program, page) || !LoadPage(bare, page)) {
            std::fprintf(stderr, "dial_bench: the page did not load\n");
            return 1;
        }

        std::vector<double> programMs, bareMs;
        const int warmUp = 50, dials = 2500;
        for (int i = 0; i < warmUp + dials && result == 0; ++i) {
            // Alternate which of the two goes first, so neither always meets the other's after-effects.
            const bool programFirst = i % 2 == 0;
            const double first = Dial(programFirst ? program : bare, i);
            const double second = Dial(programFirst ? bare : program, i);
            if (first < 0 || second < 0) {
                std::fprintf(stderr, "dial_bench: dial %d was lost\n", i);
                result = 1;
            } else if (i >= warmUp) {
                programMs.push_back(programFirst ? first : second);
                bareMs.push_back(programFirst ? second : first);
            }
        }
        if (result == 0) {
            const Figures ours = Percentiles(programMs), anchor = Percentiles(bareMs);
            std::printf("location.href = 'qlt:...' -> datagram at the server, %zu dials each, interleaved:\n",
                        programMs.size());
            std::printf("  %-36s median %6.2f ms   p99 %6.2f ms   (target p99 <= 5 ms)\n", "program (navigation hook)",
                        ours.median, ours.p99);
            std::printf("  %-36s median %6.2f ms   p99 %6.2f ms   (anchor)\n", "bare view, bare scheme handler",
                        anchor.median, anchor.p99);
            std::printf("  %-36s median %6.2f      p99 %6.2f      (targets <= 0.7 and <= 0.8)\n", "program / bare",
                        ours.median / anchor.median, ours.p99 / anchor.p99);
        }
        bareProfile.removeAllUrlSchemeHandlers();
    }
    link.link.Detach();
    g_callCenterSocket.Close();
    bareSocket.Close();
    server.Close();
    ShutdownBrowserEngine();
    return result;
}
