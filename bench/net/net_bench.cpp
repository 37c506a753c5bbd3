// The HTTP client beside the plainest ways of doing the same exchange against the same local peer:
// a POST beside a raw socket and the curl tool, an HTTPS request beside a bare TLS handshake and request,
// the first HTTPS request of a fresh process beside its later ones, and a 200 MB HTTPS package download
// beside `curl -o`. Ratios are printed after Google Benchmark's own table.

#include "base/processstate.h"
#include "base/textconv.h"
#include "net/networkclient.h"
#include "net/sharedtls.h"
#include "platform/profile.h"
#include "tests/support/peerprocess.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr long kPackageBytes = 200L * 1024 * 1024;
const char kAnswer[] = "msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000";
const char kBody[] = "data=companyid=C001,loginname=agent01,password=e10adc3949ba59abbe56e057f20f883e,version=1";

struct Ground
{
    TempDir dir;
    std::unique_ptr<PeerProcess> http;
    std::unique_ptr<PeerProcess> https;
    std::unique_ptr<PeerProcess> packages; // HTTPS
    std::string HttpUrl(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(http->Number()) + path;
    }
    std::string HttpsUrl(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(https->Number()) + path;
    }
    std::string PackageUrl() const
    {
        return "https://127.0.0.1:" + std::to_string(packages->Number()) + "/packages/package.zip";
    }
};

Ground* g_ground = nullptr;

int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Runs a program with arguments and waits for it; stdout and stderr go to /dev/null.
bool RunProgram(const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_PerformPost(benchmark::State& state)
{
    NetworkClient client;
    client.SetUrl(g_ground->HttpUrl("/signin"));
    client.SetPostFields(kBody);
    std::string body, header;
    for (auto _ : state) {
        if (client.Perform(body, header) != 0 || body != kAnswer)
            state.SkipWithError("Perform failed");
    }
}

// The same request bytes as the client sends, written and read on a bare socket.
void BM_RawSocketPost(benchmark::State& state)
{
    const int port = g_ground->http->Number();
    const std::string request = "POST /signin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:43.0) Gecko/20100101 "
                                "Firefox/43.0\r\nAccept-Encoding: deflate, gzip\r\nAccept:*/*\r\n"
                                "Accept-Language:zh-CN\r\nConnection:Keep-Alive\r\nDNT:1\r\nContent-Length: " +
                                std::to_string(sizeof kBody - 1) +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + kBody;
    char buffer[4096];
    for (auto _ : state) {
        const int fd = Connect(port);
        std::string answer;
        if (fd >= 0 && send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            size_t need = std::string::npos;
            while (answer.size() < need) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                answer.append(buffer, static_cast<size_t>(n));
                const size_t end = answer.find("\r\n\r\n");
                if (need == std::string::npos && end != std::string::npos)
                    need = end + 4 + std::strtoul(answer.c_str() + answer.find("Content-Length: ") + 16, nullptr, 10);
            }
        }
        if (fd >= 0)
            close(fd);
        if (answer.find(kAnswer) == std::string::npos)
            state.SkipWithError("raw exchange failed");
    }
}

void BM_CurlToolPost(benchmark::State& state)
{
    const std::string url = g_ground->HttpUrl("/signin");
    for (auto _ : state) {
        if (!RunProgram({"curl", "-s", "-o", "/dev/null", "--data-binary", kBody, url}))
            state.SkipWithError("curl failed");
    }
}

void BM_PerformHttps(benchmark::State& state)
{
    NetworkClient client;
    client.SetUrl(g_ground->HttpsUrl("/signin"));
    client.SetPostFields(kBody);
    std::string body, header;
    for (auto _ : state) {
        if (client.Perform(body, header) != 0 || body != kAnswer)
            state.SkipWithError("HTTPS Perform failed");
    }
}

// Connect, full TLS handshake with chain and host verification against the same trust (system store and
// the test CA, loaded once), close: the floor under any HTTPS request.
void BM_BareTlsHandshake(benchmark::State& state)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_load_verify_locations(ctx, g_ground->https->Text("ca").c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int port = g_ground->https->Number();
    for (auto _ : state) {
        const int fd = Connect(port);
        SSL* ssl = SSL_new(ctx);
        SSL_set1_host(ssl, "127.0.0.1");
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1 || SSL_get_verify_result(ssl) != X509_V_OK)
            state.SkipWithError("handshake failed");
        SSL_free(ssl);
        close(fd);
    }
    SSL_CTX_free(ctx);
}

// The bare exchange of one HTTPS request: a fresh connection, a full handshake with chain and host
// verification, the client's own request bytes and the whole answer.
class BareHttps
{
public:
    BareHttps() : m_ctx(SSL_CTX_new(TLS_client_method())), m_port(g_ground->https->Number())
    {
        SSL_CTX_set_default_verify_paths(m_ctx);
        SSL_CTX_load_verify_locations(m_ctx, g_ground->https->Text("ca").c_str(), nullptr);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        m_request = "POST /signin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                    "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:43.0) Gecko/20100101 "
                    "Firefox/43.0\r\nAccept-Encoding: deflate, gzip\r\nAccept:*/*\r\n"
                    "Accept-Language:zh-CN\r\nConnection:Keep-Alive\r\nDNT:1\r\nContent-Length: " +
                    std::to_string(sizeof kBody - 1) + "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" +
                    kBody;
    }
    ~BareHttps() { SSL_CTX_free(m_ctx); }
    BareHttps(const BareHttps&) = delete;
    BareHttps& operator=(const BareHttps&) = delete;

    bool Exchange()
    {
        const int fd = Connect(m_port);
        SSL* ssl = SSL_new(m_ctx);
        SSL_set1_host(ssl, "127.0.0.1");
        SSL_set_fd(ssl, fd);
        std::string answer;
        char buffer[4096];
        if (SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK &&
            SSL_write(ssl, m_request.data(), static_cast<int>(m_request.size())) ==
                static_cast<int>(m_request.size())) {
            size_t need = std::string::npos;
            while (answer.size() < need) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                answer.append(buffer, static_cast<size_t>(n));
                const size_t end = answer.find("\r\n\r\n");
                if (need == std::string::npos && end != std::string::npos)
                    need = end + 4 + std::strtoul(answer.c_str() + answer.find("Content-Length: ") + 16, nullptr, 10);
            }
        }
        SSL_free(ssl);
        close(fd);
        return answer.find(kAnswer) != std::string::npos;
    }

private:
    SSL_CTX* m_ctx;
    const int m_port;
    std::string m_request;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs ours and the anchor alternately, rounds times each, the first of each pair taking turns, so that
// both meet the same load on a shared machine. Their medians in milliseconds become the counters ours_ms
// and anchor_ms; the iteration's time is ours.
void Interleave(benchmark::State& state, int rounds, const std::function<bool()>& ours,
                const std::function<bool()>& anchor)
{
    for (auto _ : state) {
        std::vector<double> oursMs, anchorMs;
        for (int i = 0; i < rounds; ++i) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (i + turn) % 2 == 0;
                const auto start = std::chrono::steady_clock::now();
                if (!(oursNow ? ours() : anchor())) {
                    state.SkipWithError(oursNow ? "the program's exchange failed" : "the anchor's exchange failed");
                    return;
                }
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                (oursNow ? oursMs : anchorMs).push_back(ms);
            }
        }
        state.SetIterationTime(Median(oursMs) / 1000.0);
        state.counters["ours_ms"] = Median(oursMs);
        state.counters["anchor_ms"] = Median(anchorMs);
    }
}

// A later HTTPS request of the program (fresh handle, resumed session) beside the bare exchange.
void BM_HttpsRequestBesideBareExchange(benchmark::State& state)
{
    NetworkClient client;
    client.SetUrl(g_ground->HttpsUrl("/signin"));
    client.SetPostFields(kBody);
    std::string body, header;
    BareHttps bare;
    Interleave(
        state, 400, [&]() { return client.Perform(body, header) == 0 && body == kAnswer; },
        [&]() { return bare.Exchange(); });
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The child's side of BM_FirstHttpsRequestOfAProcess: a fresh process set up as the program is at start-up,
// the TLS preparation running during the version check's 500 ms wait, then its first HTTPS request and
// 20 later ones. Prints "first later" in milliseconds (later: their median).
int FirstRequestChild(const std::string& dataDir, const std::string& url)
{
    g_strDataDir = WideFromUtf8(dataDir);
    curl_global_init(CURL_GLOBAL_ALL);
    InitOpenSslLocks();
    std::thread tls(PrepareTls);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tls.join();
    std::string body, header;
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        NetworkClient client;
        client.SetUrl(url);
        client.SetPostFields(kBody);
        const auto start = std::chrono::steady_clock::now();
        if (client.Perform(body, header) != 0 || body != kAnswer)
            return 1;
        times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin() + 1, times.end());
    std::printf("%.4f %.4f\n", times[0], times[11]);
    ReleaseOpenSslLocks();
    curl_global_cleanup();
    return 0;
}

// Runs this program again as a FirstRequestChild; manual time is the child's first request.
void BM_FirstHttpsRequestOfAProcess(benchmark::State& state)
{
    const std::string dataDir = g_ground->dir.File("data") + "/";
    const std::string url = g_ground->HttpsUrl("/signin");
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        state.SkipWithError("no path of this program");
        return;
    }
    double later = 0;
    for (auto _ : state) {
        const std::string command = std::string(self) + " --first-request '" + dataDir + "' '" + url + "'";
        FILE* child = popen(command.c_str(), "r");
        double first = 0, next = 0;
        const bool read = child && std::fscanf(child, "%lf %lf", &first, &next) == 2;
        if (child)
            pclose(child);
        if (!read) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(first / 1000.0);
        later += next;
    }
    state.counters["later_ms"] = benchmark::Counter(later, benchmark::Counter::kAvgIterations);
}

// The 200 MB package over HTTPS: FileDownloader beside `curl -o`, same file, same server.
void BM_PackageDownloadBesideCurlTool(benchmark::State& state)
{
    const std::wstring path = WideFromUtf8(g_ground->dir.File("package.zip"));
    const std::string curlPath = g_ground->dir.File("package-curl.zip");
    const std::string url = g_ground->PackageUrl();
    const std::string ca = g_ground->packages->Text("ca");
    Interleave(
        state, 5,
        [&]() {
            FileDownloader downloader;
            return downloader.Download(
                path, [](std::string, std::int64_t, std::int32_t) {}, 0, url, "");
        },
        [&]() {
            return RunProgram({"curl", "-s", "--cacert", ca, "-o", curlPath, url});
        });
    state.counters["ours_MB_per_s"] = kPackageBytes / 1048576.0 / (state.counters["ours_ms"] / 1000.0);
    state.counters["curl_MB_per_s"] = kPackageBytes / 1048576.0 / (state.counters["anchor_ms"] / 1000.0);
}

// Keeps each benchmark's real time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double toMs = 1000.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                times[run.run_name.function_name] = run.GetAdjustedRealTime() * toMs;
                for (const auto& [name, counter] : run.counters)
                    times[run.run_name.function_name + "." + name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // ours and anchor name benchmarks (or "benchmark.counter" in milliseconds); times in milliseconds.
    // For a throughput the ratio is the anchor's time over ours.
    void PrintRatio(const char* what, const char* ours, const char* anchor, const char* target, bool throughput = false)
    {
        if (!times.count(ours) || !times.count(anchor)) {
            std::printf("%-50s  not measured\n", what);
            return;
        }
        const double ratio = throughput ? times[anchor] / times[ours] : times[ours] / times[anchor];
        std::printf("%-50s  %9.3f ms beside %9.3f ms: %5.2f   (%s)\n", what, times[ours], times[anchor], ratio, target);
    }
    std::map<std::string, double> times; // milliseconds
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--first-request")
        return FirstRequestChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    curl_global_init(CURL_GLOBAL_ALL);
    InitOpenSslLocks();

    Ground ground;
    g_ground = &ground;
    mkdir(ground.dir.File("data").c_str(), 0700);
    g_strDataDir = WideFromUtf8(ground.dir.File("data") + "/");
    const std::string caDir = ground.dir.File("ca");
    const std::string answer = std::string(R"({"body": ")") + kAnswer + R"("})";
    ground.https = std::make_unique<PeerProcess>(
        PeerScript("http_behaviour_peer.py"),
        std::vector<std::string>{"--tls", "--quiet", "--ca-dir", caDir, "--route", "/signin=" + answer});
    ground.http = std::make_unique<PeerProcess>(
        PeerScript("cloud_peer.py"),
        std::vector<std::string>{"--plain-http", "--quiet", "--route", "/signin=" + answer});
    ground.packages = std::make_unique<PeerProcess>(
        PeerScript("cloud_peer.py"),
        std::vector<std::string>{"--quiet", "--ca-dir", caDir, "--package-size", std::to_string(kPackageBytes)});
    if (!ground.http->Ready() || !ground.https->Ready() || !ground.packages->Ready()) {
        std::fprintf(stderr, "net_bench: the local peers did not start\n");
        return 1;
    }
    platform::WriteProfileString(g_strDataDir + L"app.ini", L"CFG", L"ca_file", WideFromUtf8(ground.https->Text("ca")));

    benchmark::RegisterBenchmark("BM_PerformPost", BM_PerformPost)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_RawSocketPost", BM_RawSocketPost)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_CurlToolPost", BM_CurlToolPost)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_PerformHttps", BM_PerformHttps)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_BareTlsHandshake", BM_BareTlsHandshake)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_HttpsRequestBesideBareExchange", BM_HttpsRequestBesideBareExchange)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_FirstHttpsRequestOfAProcess", BM_FirstHttpsRequestOfAProcess)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(7);
    benchmark::RegisterBenchmark("BM_PackageDownloadBesideCurlTool", BM_PackageDownloadBesideCurlTool)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nThe program beside its anchors (time of the first over the second; throughput: inverse):\n");
    reporter.PrintRatio("Perform POST / raw socket exchange", "BM_PerformPost", "BM_RawSocketPost", "target <= 1.5");
    reporter.PrintRatio("Perform POST / curl tool", "BM_PerformPost", "BM_CurlToolPost", "for reference");
    reporter.PrintRatio("HTTPS Perform / bare TLS handshake", "BM_PerformHttps", "BM_BareTlsHandshake",
                        "for reference");
    reporter.PrintRatio("HTTPS Perform / bare TLS handshake + request", "BM_HttpsRequestBesideBareExchange.ours_ms",
                        "BM_HttpsRequestBesideBareExchange.anchor_ms", "target <= 1.0");
    reporter.PrintRatio("first HTTPS request of a process / its later ones", "BM_FirstHttpsRequestOfAProcess",
                        "BM_FirstHttpsRequestOfAProcess.later_ms", "target <= 3");
    reporter.PrintRatio("HTTPS FileDownloader 200 MB throughput / curl -o", "BM_PackageDownloadBesideCurlTool.ours_ms",
                        "BM_PackageDownloadBesideCurlTool.anchor_ms", "target >= 1.0", true);
    g_ground = nullptr;
    ReleaseOpenSslLocks();
    curl_global_cleanup();
    return 0;
}
