// Receive path and dial latency of the call-centre link, each beside the bare socket calls as the limit.
#include "base/messageids.h"
#include "base/processstate.h"
#include "callcenter/agentphones.h"
#include "callcenter/callcenterlink.h"
#include "callcenter/dialrequest.h"
#include "callcenter/dovrinsocket.h"
#include "platform/windowmessages.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kCallGuidText = "<MsgType>6003</MsgType><TellGUID>6F9619FF-8B86-D011-B42D-00C04FC964FF</TellGUID>";
const std::string kDialUrl =
    "qlt:callee=13800000000&rec-id=100234&tell_guid=6F9619FF-8B86-D011-B42D-00C04FC964FF&juxiang=0";
// Datagrams in flight at most: the sender waits for the receiver so that the kernel drops none.
constexpr int kWindow = 1000;
constexpr int kDatagrams = 300000;
constexpr int kDialSamples = 2000;

// The session's part: counts the datagrams the link has handled on its thread.
class BenchLink : public ILinkListener
{
public:
    // Taken as one datagram handled: BM_LinkReceivePath ends, and its senders go on, by this count
    // alone.
    void OnLinkStateChanged() override { ++handled; }
    void OnCallRecord(const std::string&, const std::string&) override {}
    void OnLinkMessage(const std::wstring&) override {}

    // Atomic because the sender threads read it while the link raises it. It stands before link so
    // that it is built first and destroyed last.
    std::atomic<long> handled{0};
    CCallCenterLink link{*this};
};

// Leaves the port at 0 so that the kernel picks a free one, and reports that one through port. The
// caller closes the descriptor.
int BoundSocket(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int bufferBytes = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t size = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    *port = ntohs(local.sin_port);
    return fd;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Several senders with batched sends, so that the receiving side is the limit. They never run more than
// kWindow datagrams ahead of what consumed() reports, so the kernel drops none.
void SendWindowed(int port, int count, const std::function<long()>& consumed)
{
    constexpr int kSenders = 3;
    constexpr int kBatch = 32;
    // The next datagram number not yet taken. fetch_add gives each sender a range of its own: the
    // first gets 0 to 31, the next 32 to 63.
    std::atomic<long> claimed{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&] {
            int senderPort = 0;
            const int fd = BoundSocket(&senderPort);
            sockaddr_in destination = Loopback(port);
            // One iovec and one destination serve all the headers of a batch, since sending only
            // reads them; that is also why the const_cast does no harm.
            iovec piece{const_cast<char*>(kCallGuidText.data()), kCallGuidText.size()};
            mmsghdr batch[kBatch] = {};
            for (mmsghdr& m : batch) {
                m.msg_hdr.msg_name = &destination;
                m.msg_hdr.msg_namelen = sizeof destination;
                m.msg_hdr.msg_iov = &piece;
                m.msg_hdr.msg_iovlen = 1;
            }
            for (;;) {
                const long first = claimed.fetch_add(kBatch);
                if (first >= count)
                    break;
                const int n = static_cast<int>(std::min<long>(kBatch, count - first));
                // Counts the batch about to go. With first 992 and n 32, the sender waits until 24
                // are consumed, as 1024 - 24 is just within the window. consumed() must rise on
                // another thread, or this spins on.
                while (first + n - consumed() > kWindow)
                    std::this_thread::yield();
                // sendmmsg may take only part of a batch: after 20 of 32 the next call starts at
                // the 21st header with 12 left. A failed call is simply tried again.
                for (int sent = 0; sent < n;) {
                    const int r = ::sendmmsg(fd, batch + sent, static_cast<unsigned>(n - sent), 0);
                    if (r > 0)
                        sent += r;
                }
            }
            ::close(fd);
        });
    }
    for (std::thread& sender : senders)
        sender.join();
}

// Set by BM_BareReceiveLoop and read by BM_LinkReceivePath. It stays 0 when a filter leaves the
// bare loop out, and then no ratio is reported.
double g_bareReceiveRate = 0;

void BM_BareReceiveLoop(benchmark::State& state)
{
    for (auto _ : state) {
        int port = 0;
        const int fd = BoundSocket(&port);
        std::atomic<long> received{0};
        const auto start = Clock::now();
        // Sending needs a thread of its own: SendWindowed blocks until this thread has received
        // enough to open the window again.
        std::thread sender([&] { SendWindowed(port, kDatagrams, [&] { return received.load(); }); });
        char buffer[256];
        while (received < kDatagrams) {
            if (::recv(fd, buffer, sizeof buffer, 0) >= 0)
                ++received;
        }
        // The time is taken before the join, so that the end of the sender threads is not counted.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        sender.join();
        ::close(fd);
        g_bareReceiveRate = kDatagrams / seconds;
        state.counters["datagrams_per_s"] = g_bareReceiveRate;
    }
}

// Sends the same load as the bare loop to the program's own socket, which main must have opened,
// and runs Qt's event loop here until the link has counted every datagram. The window follows the
// link's count and not the socket's, so datagrams still queued inside the program count as in
// flight.
void BM_LinkReceivePath(benchmark::State& state)
{
    for (auto _ : state) {
        BenchLink link;
        const auto start = Clock::now();
        std::thread sender(
            [&] { SendWindowed(g_callCenterSocket.LocalPort(), kDatagrams, [&] { return link.handled.load(); }); });
        while (link.handled < kDatagrams)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        sender.join();
        const double rate = kDatagrams / seconds;
        state.counters["datagrams_per_s"] = rate;
        state.counters["lost"] = static_cast<double>(kDatagrams - link.handled);
        if (g_bareReceiveRate > 0)
            state.counters["ratio_to_bare"] = rate / g_bareReceiveRate;
    }
}

// Waits on the receiving socket for each datagram and returns the microseconds from send() to arrival.
template <typename Send> void MeasureLatency(benchmark::State& state, Send send)
{
    int port = 0;
    const int fd = BoundSocket(&port);
    // DialFromUrl gets no address from its caller here; the session's server is set to this socket
    // so that its datagram arrives where recv waits.
    SessionInfo.ccip = "127.0.0.1";
    SessionInfo.serverport = std::to_string(port);
    for (auto _ : state) {
        std::vector<double> samples;
        samples.reserve(kDialSamples);
        char buffer[512];
        for (int i = 0; i < kDialSamples; ++i) {
            const auto start = Clock::now();
            // Each call must lead to one datagram, since recv blocks until one comes. The next
            // sample starts only after that, so no sample waits behind another.
            send(port);
            ::recv(fd, buffer, sizeof buffer, 0);
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        std::sort(samples.begin(), samples.end());
        // With 2,000 sorted samples the median is the one at index 1000 and the 99th percentile
        // the one at 1980, with 19 above it.
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    }
    ::close(fd);
}

void BM_BareSendTo(benchmark::State& state)
{
    int senderPort = 0;
    const int fd = BoundSocket(&senderPort);
    // Built before the measuring starts, so the samples hold little more than the system calls and
    // the loopback delivery.
    const std::string message =
        "<MsgType>8061</MsgType><TelNum>02512345678</TelNum><CallerNo>02512345678</CallerNo>"
        "<CalleeNo>13800000000</CalleeNo><TellGuid>6F9619FF-8B86-D011-B42D-00C04FC964FF</TellGuid>";
    MeasureLatency(state, [&](int port) {
        const sockaddr_in destination = Loopback(port);
        ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination);
    });
    ::close(fd);
}

void BM_DialFromUrl(benchmark::State& state)
{
    // Must live through all the samples, as the dial works with the session's link.
    BenchLink link;
    SessionInfo.companyid = "1001";
    SetAgentPhones("02512345678", "");
    // Each sample its own record id: the same URL again within the repeated-dial window sends nothing.
    int sample = 0;
    // The port is ignored, as the dial goes by SessionInfo. The first sample's URL ends in
    // "&juxiang=0&rec-id=1", after the rec-id that kDialUrl already has; putting it together falls
    // within the measured time.
    MeasureLatency(state, [&](int) { DialFromUrl(kDialUrl + "&rec-id=" + std::to_string(++sample)); });
}

// One iteration each, because every function repeats its work itself and reports through counters.
// The bare loop is registered before the link's path, which divides by its rate.
BENCHMARK(BM_BareReceiveLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkReceivePath)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSendTo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialFromUrl)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the link benchmark runs the event loop, and outlive all the benchmarks.
    QCoreApplication app(argc, argv);
    // Port 0 lets the system choose, so a running program does not get in the way; the port chosen
    // is read back with LocalPort().
    if (!g_callCenterSocket.Open(0)) {
        std::fprintf(stderr, "cannot open the call-centre socket\n");
        return 1;
    }
    SessionInfo.ccip = "127.0.0.1";
    SessionInfo.localport = std::to_string(g_callCenterSocket.LocalPort());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
