// The HTTP client beside the plainest ways of doing the same exchange against the same local server (a
// C++ one, bench/support/benchserver.h, that answers in microseconds): a POST beside a raw socket and the
// curl tool, a later HTTPS request beside bare TLS clients (one that makes a full handshake each time, one
// that resumes its session, one that keeps its connection), the first HTTPS request of a fresh process
// beside its later ones, and a 200 MB HTTPS package download beside `curl -o`. Program and anchor run
// alternately, so that both meet the same load. Ratios are printed after Google Benchmark's own table.

#include "base/processstate.h"
#include "base/textconv.h"
#include "bench/support/benchserver.h"
#include "bench/support/figurereporter.h"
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
    std::unique_ptr<CBenchServer> http;
    std::unique_ptr<CBenchServer> https; // the sign-in answer, the package and an answer that closes
    std::string Ca() const { return dir.File("ca.pem"); }
    std::string HttpUrl(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(http->Port()) + path;
    }
    std::string HttpsUrl(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(https->Port()) + path;
    }
    std::string PackageUrl() const { return HttpsUrl("/packages/package.zip"); }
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

// The request bytes that the client sends for the sign-in POST.
std::string PostRequest(int port)
{
    return "POST /signin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:43.0) Gecko/20100101 "
           "Firefox/43.0\r\nAccept-Encoding: deflate, gzip\r\nAccept:*/*\r\n"
           "Accept-Language:zh-CN\r\nConnection:Keep-Alive\r\nDNT:1\r\nContent-Length: " +
           std::to_string(sizeof kBody - 1) + "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + kBody;
}

// Reads one whole answer (head and Content-Length body) through read; false when it did not come whole.
template <typename Read> bool ReadAnswer(Read read)
{
    std::string answer;
    char buffer[4096];
    size_t need = std::string::npos;
    while (answer.size() < need) {
        const long n = read(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        answer.append(buffer, static_cast<size_t>(n));
        const size_t end = answer.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos)
            need = end + 4 + std::strtoul(answer.c_str() + answer.find("Content-Length: ") + 16, nullptr, 10);
    }
    return answer.find(kAnswer) != std::string::npos;
}

// The client's own request bytes on a bare socket: a fresh connection for each exchange, or (kept) one
// connection for all, as the program now keeps its connection.
class RawHttp
{
public:
    explicit RawHttp(bool kept) : m_kept(kept), m_port(g_ground->http->Port()), m_request(PostRequest(m_port)) {}
    ~RawHttp()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    bool Exchange()
    {
        if (m_fd < 0)
            m_fd = Connect(m_port);
        const bool answered =
            m_fd >= 0 && send(m_fd, m_request.data(), m_request.size(), 0) == static_cast<ssize_t>(m_request.size()) &&
            ReadAnswer([this](char* buffer, size_t size) { return static_cast<long>(recv(m_fd, buffer, size, 0)); });
        if (!m_kept || !answered) {
            if (m_fd >= 0)
                close(m_fd);
            m_fd = -1;
        }
        return answered;
    }

private:
    const bool m_kept;
    const int m_port;
    const std::string m_request;
    int m_fd = -1;
};

void BM_CurlToolPost(benchmark::State& state)
{
    const std::string url = g_ground->HttpUrl("/signin");
    for (auto _ : state) {
        if (!RunProgram({"curl", "-s", "-o", "/dev/null", "--data-binary", kBody, url}))
            state.SkipWithError("curl failed");
    }
}

// A bare TLS client with chain and host verification against the same trust (system store and the test
// CA, loaded once) sending the client's own request bytes, in one of three ways: a fresh connection and a
// full handshake for each exchange; a fresh connection that resumes the session of the last handshake; or
// one connection kept for every exchange.
class BareHttps
{
public:
    enum Mode
    {
        FullHandshake,
        Resumed,
        Kept
    };
    explicit BareHttps(Mode mode)
        : m_mode(mode), m_ctx(SSL_CTX_new(TLS_client_method())), m_port(g_ground->https->Port()),
          m_request(PostRequest(m_port))
    {
        SSL_CTX_set_default_verify_paths(m_ctx);
        SSL_CTX_load_verify_locations(m_ctx, g_ground->Ca().c_str(), nullptr);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        // Sessions come as TLS 1.3 tickets after the handshake; the client keeps the newest.
        SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    }
    ~BareHttps()
    {
        Drop();
        SSL_SESSION_free(m_session);
        SSL_CTX_free(m_ctx);
    }
    BareHttps(const BareHttps&) = delete;
    BareHttps& operator=(const BareHttps&) = delete;

    bool Exchange()
    {
        if (!m_ssl && !Open())
            return false;
        const bool answered = SSL_write(m_ssl, m_request.data(), static_cast<int>(m_request.size())) ==
                                  static_cast<int>(m_request.size()) &&
                              ReadAnswer([this](char* buffer, size_t size) {
                                  return static_cast<long>(SSL_read(m_ssl, buffer, static_cast<int>(size)));
                              });
        if (m_mode == Resumed) {
            if (SSL_SESSION* session = SSL_get1_session(m_ssl)) {
                SSL_SESSION_free(m_session);
                m_session = session;
            }
        }
        if (m_mode != Kept || !answered)
            Drop();
        return answered;
    }

private:
    bool Open()
    {
        m_fd = Connect(m_port);
        m_ssl = SSL_new(m_ctx);
        SSL_set1_host(m_ssl, "127.0.0.1");
        SSL_set_fd(m_ssl, m_fd);
        if (m_mode == Resumed && m_session)
            SSL_set_session(m_ssl, m_session);
        if (m_fd < 0 || SSL_connect(m_ssl) != 1 || SSL_get_verify_result(m_ssl) != X509_V_OK) {
            Drop();
            return false;
        }
        // The resuming client that did not resume would measure a full handshake.
        return m_mode != Resumed || !m_session || SSL_session_reused(m_ssl) == 1;
    }
    void Drop()
    {
        // Closed with close_notify: the library forgets the session of a connection that was not.
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        if (m_fd >= 0)
            close(m_fd);
        m_ssl = nullptr;
        m_fd = -1;
    }

    const Mode m_mode;
    SSL_CTX* m_ctx;
    const int m_port;
    const std::string m_request;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    SSL_SESSION* m_session = nullptr;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct SContender
{
    const char* name;
    std::function<bool()> exchange;
};

// Runs every contender rounds times, in turn, the one to start each round moving on by one, so that all
// meet the same load on a shared machine. Their medians in milliseconds become the counters <name>_ms; the
// iteration's time is the first contender's (the program's).
void Interleave(benchmark::State& state, int rounds, const std::vector<SContender>& contenders)
{
    for (auto _ : state) {
        std::vector<std::vector<double>> ms(contenders.size());
        for (int i = 0; i < rounds; ++i) {
            for (size_t turn = 0; turn < contenders.size(); ++turn) {
                const size_t who = (static_cast<size_t>(i) + turn) % contenders.size();
                const auto start = std::chrono::steady_clock::now();
                if (!contenders[who].exchange()) {
                    state.SkipWithError((std::string(contenders[who].name) + ": the exchange failed").c_str());
                    return;
                }
                ms[who].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
        state.SetIterationTime(Median(ms[0]) / 1000.0);
        for (size_t who = 0; who < contenders.size(); ++who)
            state.counters[std::string(contenders[who].name) + "_ms"] = Median(ms[who]);
    }
}

// A later sign-in POST of the program (fresh handle, the connection of the earlier one) beside the same
// bytes on a raw socket, with a fresh connection each time and with one kept connection.
void BM_PostBesideRawSocket(benchmark::State& state)
{
    NetworkClient client;
    client.SetUrl(g_ground->HttpUrl("/signin"));
    client.SetPostFields(kBody);
    std::string body, header;
    RawHttp fresh(false), kept(true);
    Interleave(state, 2000,
               {{"ours", [&]() { return client.Perform(body, header) == 0 && body == kAnswer; }},
                {"raw", [&]() { return fresh.Exchange(); }},
                {"raw_kept", [&]() { return kept.Exchange(); }}});
}

// A later HTTPS request of the program beside the three bare TLS clients.
void BM_HttpsRequestBesideBareClients(benchmark::State& state)
{
    NetworkClient client;
    client.SetUrl(g_ground->HttpsUrl("/signin"));
    client.SetPostFields(kBody);
    std::string body, header;
    BareHttps full(BareHttps::FullHandshake), resumed(BareHttps::Resumed), kept(BareHttps::Kept);
    Interleave(state, 400,
               {{"ours", [&]() { return client.Perform(body, header) == 0 && body == kAnswer; }},
                {"full", [&]() { return full.Exchange(); }},
                {"resumed", [&]() { return resumed.Exchange(); }},
                {"kept", [&]() { return kept.Exchange(); }}});
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The child's side of BM_FirstHttpsRequestOfAProcess: a fresh process set up as the program is at start-up,
// the TLS preparation running during the version check's 500 ms wait, then its first HTTPS request and
// 20 later ones, to an answer after which the server closes the connection: each later one connects anew
// and resumes the session. Prints "first later" in milliseconds (later: their median).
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
    const std::string url = g_ground->HttpsUrl("/signin-close");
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
    const std::string ca = g_ground->Ca();
    Interleave(state, 5,
               {{"ours",
                 [&]() {
                     FileDownloader downloader;
                     return downloader.Download(
                         path, [](std::string, std::int64_t, std::int32_t) {}, 0, url, "");
                 }},
                {"curl", [&]() {
                     return RunProgram({"curl", "-s", "--cacert", ca, "-o", curlPath, url});
                 }}});
    state.counters["ours_MB_per_s"] = kPackageBytes / 1048576.0 / (state.counters["ours_ms"] / 1000.0);
    state.counters["curl_MB_per_s"] = kPackageBytes / 1048576.0 / (state.counters["curl_ms"] / 1000.0);
}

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
    if (!MakeBenchCertificates(ground.dir.Path())) {
        std::fprintf(stderr, "net_bench: the openssl tool could not make the certificates\n");
        return 1;
    }
    const SBenchRoute signIn{kAnswer, 0, false};
    ground.http = std::make_unique<CBenchServer>(std::map<std::string, SBenchRoute>{{"/signin", signIn}});
    ground.https = std::make_unique<CBenchServer>(
        std::map<std::string, SBenchRoute>{{"/signin", signIn},
                                           {"/signin-close", {kAnswer, 0, true}},
                                           {"/packages/package.zip", {"", kPackageBytes, false}}},
        ground.dir.File("server.pem"), ground.dir.File("server.key"));
    if (!ground.http->Ready() || !ground.https->Ready()) {
        std::fprintf(stderr, "net_bench: the local servers did not start\n");
        return 1;
    }
    platform::WriteProfileString(g_strDataDir + L"app.ini", L"CFG", L"ca_file", WideFromUtf8(ground.Ca()));

    benchmark::RegisterBenchmark("BM_PostBesideRawSocket", BM_PostBesideRawSocket)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_CurlToolPost", BM_CurlToolPost)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_HttpsRequestBesideBareClients", BM_HttpsRequestBesideBareClients)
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

    CFigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nThe program beside its anchors (time of the first over the second; throughput: inverse):\n");
    const std::string post = "BM_PostBesideRawSocket.", https = "BM_HttpsRequestBesideBareClients.";
    reporter.PrintRatio("Perform POST / raw socket exchange", post + "ours_ms", post + "raw_ms", "target <= 1.2");
    reporter.PrintRatio("Perform POST / raw socket on a kept connection", post + "ours_ms", post + "raw_kept_ms",
                        "for reference");
    reporter.PrintRatio("Perform POST / curl tool", post + "ours_ms", "BM_CurlToolPost", "for reference");
    reporter.PrintRatio("later HTTPS Perform / bare full handshake + request", https + "ours_ms", https + "full_ms",
                        "target <= 1.0");
    reporter.PrintRatio("later HTTPS Perform / bare resumed handshake + request", https + "ours_ms",
                        https + "resumed_ms", "target <= 1.0");
    reporter.PrintRatio("later HTTPS Perform / bare request on a kept connection", https + "ours_ms", https + "kept_ms",
                        "for reference");
    reporter.PrintRatio("first HTTPS request of a process / its later ones", "BM_FirstHttpsRequestOfAProcess",
                        "BM_FirstHttpsRequestOfAProcess.later_ms", "target <= 3");
    reporter.PrintRatio("HTTPS FileDownloader 200 MB throughput / curl -o", "BM_PackageDownloadBesideCurlTool.ours_ms",
                        "BM_PackageDownloadBesideCurlTool.curl_ms", "target >= 1.0", true);
    g_ground = nullptr;
    ReleaseOpenSslLocks();
    curl_global_cleanup();
    return reporter.Failed() ? 1 : 0;
}
