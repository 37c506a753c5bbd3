#include "base/textconv.h"
#include "base/workers.h"
#include "net/networkclient.h"
#include "tests/net/nettest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// What shutdown relies on: a transfer that a worker is running ends soon after the program asks its
// workers to stop, so that the wait for them within a bound is not a wait for the network.
class WorkerStopTest : public testing::Test
{
protected:
    void TearDown() override
    {
        RequestWorkersStop();
        EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
        AllowWorkersAgain();
    }
    static std::string Url(const PeerProcess& peer, const std::string& path)
    {
        return "https://127.0.0.1:" + std::to_string(peer.Number()) + path;
    }
    TempDir m_dir;
};

TEST_F(WorkerStopTest, RequestWaitingForItsAnswerEndsAsAborted)
{
    auto peer = StartPeer("cloud_peer.py", {"--route", R"(/slow={"stall": 60, "body": "late"})"});
    std::atomic<int> result{-100};
    ASSERT_TRUE(StartWorker([&] {
        NetworkClient client;
        client.SetUrl(Url(*peer, "/slow"));
        std::string body, header;
        result = client.Perform(body, header);
    }));
    PeerRequest request;
    ASSERT_TRUE(ReadRequest(*peer, request)) << "the request is out and waits for its answer";

    RequestWorkersStop();
    ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, result.load()) << "not the answer's time-out";
}

TEST_F(WorkerStopTest, DownloadWithoutATimeLimitEndsAsAFailure)
{
    // Sixteen blocks five seconds apart: moving, so no stall, and far longer than the wait below.
    auto peer = StartPeer("cloud_peer.py", {"--route", R"(/pkg.zip={"size": 1048576, "chunk_delay": 5})"});
    std::atomic<int> result{-1};
    ASSERT_TRUE(StartWorker([&] {
        FileDownloader downloader;
        result =
            downloader.Download(WideFromUtf8(m_dir.File("pkg.zip")), nullptr, 0, Url(*peer, "/pkg.zip"), std::string())
                ? 1
                : 0;
    }));
    PeerRequest request;
    ASSERT_TRUE(ReadRequest(*peer, request));

    RequestWorkersStop();
    ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(30)));
    EXPECT_EQ(0, result.load());
}

} // namespace
