/*
 * Runs the update download worker on a detached thread against a local HTTPS peer, then checks
 * what it leaves behind: the package, the hand-off file naming it, the log lines and the posted
 * window messages. A MessageRecorder takes the place of the window, and its WM_UPDATE_DONE is the
 * signal that files and log may be looked at; wParam 0 there is success, 1 failure. Log and
 * hand-off file lie at fixed paths shared by the tests, so they are removed before each test, and
 * table rows that need a fresh one remove it again. The last test covers the step after the
 * download, where FinishUpdateSequence starts the updater.
 */
#include "base/fileutil.h"
#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "net/updatedownload.h"
#include "platform/filesystem.h"
#include "platform/threads.h"
#include "tests/net/nettest.h"
#include "tests/support/filesizelimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class UpdateDownloadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // LogLines compares the whole log, so lines of an earlier test would break the comparison.
        // A file that is not there is no error, so the results are ignored.
        std::remove(ProgramLogPath().c_str());
        // On POSIX, std::remove also takes away an empty folder, which is what
        // AHandOffFileThatCannotBeWrittenIsAFailure leaves at this path.
        std::remove(Utf8FromWide(HandOffFilePath()).c_str());
    }

    // Runs the worker for url and waits for its WM_UPDATE_DONE; returns that wParam.
    int RunWorker(const std::string& url)
    {
        // The lambda copies the handle and the URL: the thread is detached and could outlive this
        // call if the wait below ran out.
        const platform::WindowHandle handle = m_window.Handle();
        EXPECT_TRUE(platform::StartDetachedThread([handle, url] { UpdateDownloadThread(handle, url); }));
        EXPECT_TRUE(m_window.WaitFor(WM_UPDATE_DONE, 60));
        const auto done = m_window.Of(WM_UPDATE_DONE);
        EXPECT_EQ(1u, done.size());
        // With no message the result is -1, neither success nor failure, so the caller's
        // comparison fails instead of reading an empty list.
        return done.empty() ? -1 : static_cast<int>(done[0].wParam);
    }

    static std::string PeerUrl(const PeerProcess& peer, const std::string& path)
    {
        return "https://127.0.0.1:" + std::to_string(peer.Number()) + path;
    }

    // The log lines of this test, without their time stamps.
    static std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        std::ifstream log(ProgramLogPath());
        for (std::string line; std::getline(log, line);) {
            // The separator is five characters long, hence the 5: "time --> text" becomes "text".
            // A line without it is kept whole and so shows up as a difference.
            const size_t arrow = line.find(" --> ");
            lines.push_back(arrow == std::string::npos ? line : line.substr(arrow + 5));
        }
        return lines;
    }

    MessageRecorder m_window;
};

TEST_F(UpdateDownloadTest, PackagePathComesFromTheLastSegmentOnly)
{
    // An empty path means that the URL gives no usable name. The query has to go before the last
    // slash is looked for: in "pkg.zip?sig=1/2&x=.." the last slash lies inside the query, and the
    // text after it would be "2&x=..". Names such as "." and "..", also behind a backslash, are
    // refused, as they would lead out of the download directory.
    const std::wstring dir = g_strDownloadDir;
    const struct
    {
        const char* url;
        std::wstring path;
    } rows[] = {
        {"https://dl.example/a/vlBrowser_1.0.5.zip", dir + L"vlBrowser_1.0.5.zip"},
        {"https://dl.example/a/pkg.zip?sig=1/2&x=..", dir + L"pkg.zip"},
        {"https://dl.example/升级包.zip", dir + L"升级包.zip"},
        {"pkg.zip", dir + L"pkg.zip"},
        {"https://dl.example/a/", L""},
        {"https://dl.example/a/..", L""},
        {"https://dl.example/a/.", L""},
        {"https://dl.example/a\\..", L""},
        {"https://dl.example/?name=pkg.zip", L""},
        {"", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(row.path, PackagePathForUrl(row.url));
    }
}

TEST_F(UpdateDownloadTest, DownloadsReportsProgressAndWritesTheHandOffFile)
{
    auto peer = StartPeer("cloud_peer.py", {"--route", R"(/packages/*={"size": 1048576, "chunk_delay": 0.005})"});
    // A hand-off file is already there, so the worker has to replace its content: the exact
    // comparison below fails if any of the old text survives.
    WriteWholeFile(Utf8FromWide(HandOffFilePath()), "an older and much longer path from an earlier attempt");
    const std::string url = PeerUrl(*peer, "/packages/升级包.zip");

    EXPECT_EQ(0, RunWorker(url));

    const std::string package = Utf8FromWide(g_strDownloadDir) + "升级包.zip";
    EXPECT_EQ(1048576u, ReadFileText(package).size());
    // The file holds the bare path, without a line end.
    EXPECT_EQ(package, ReadFileText(Utf8FromWide(HandOffFilePath())));
    const auto progress = m_window.Of(WM_UPDATE_PROGRESS);
    ASSERT_FALSE(progress.empty());
    // Both parameters carry the same percentage, and it must rise with every message: 6 then 12
    // passes, 6 then 6 does not. The first must be above 0 and the last exactly 100.
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(static_cast<std::intptr_t>(progress[i].wParam), progress[i].lParam);
        EXPECT_GT(progress[i].lParam, i == 0 ? 0 : progress[i - 1].lParam);
    }
    EXPECT_EQ(100, progress.back().lParam);
    const std::vector<std::string> expected = {
        "准备下载升级包",
        "升级包下载完成，准备写update.txt文件",
        "升级包下载完成，写update.txt文件成功-" + Utf8FromWide(HandOffFilePath()),
    };
    EXPECT_EQ(expected, LogLines());
}

// An error page is not a package: the download fails and no updater is handed anything.
TEST_F(UpdateDownloadTest, ErrorPageIsAFailedDownload)
{
    // The second row hides "200 OK" in another header of a 500 answer, so searching the whole
    // header text for it would take the error page for a package.
    const std::pair<const char*, const char*> rows[] = {
        {"not found", R"(/packages/*={"status": 404, "body": "gone"})"},
        {"error with a 200 OK header",
         R"(/packages/*={"status": 500, "headers": [["X-Note", "200 OK"]], "body": "gone"})"},
    };
    for (const auto& [name, route] : rows) {
        SCOPED_TRACE(name);
        std::remove(Utf8FromWide(HandOffFilePath()).c_str());
        // A recorder of its own for each row keeps the count of one from including an earlier
        // row's message.
        MessageRecorder window;
        auto peer = StartPeer("cloud_peer.py", {"--route", route});
        const platform::WindowHandle handle = window.Handle();
        const std::string url = PeerUrl(*peer, "/packages/p404.zip");
        ASSERT_TRUE(platform::StartDetachedThread([handle, url] { UpdateDownloadThread(handle, url); }));
        ASSERT_TRUE(window.WaitFor(WM_UPDATE_DONE, 60));
        ASSERT_EQ(1u, window.Of(WM_UPDATE_DONE).size());
        EXPECT_EQ(1u, window.Of(WM_UPDATE_DONE)[0].wParam);
        EXPECT_EQ("", ReadFileText(Utf8FromWide(g_strDownloadDir) + "p404.zip"));
        EXPECT_FALSE(FileExists(HandOffFilePath()));
    }
}

// The update window's close button is hidden while the download runs: a server that stops sending must
// end in the failure message that shows it.
TEST_F(UpdateDownloadTest, StalledPackageEndsInTheDownloadFailure)
{
    timing::SPeriods periods;
    // The peer pauses 3600 seconds between chunks, so within the 60-second wait only the shortened
    // stall limit can end the transfer.
    periods.downloadStallLimit = std::chrono::seconds(1);
    timing::CTestTimings timings(periods);
    auto peer = StartPeer("cloud_peer.py", {"--route", R"(/packages/*={"size": 1048576, "chunk_delay": 3600})"});
    EXPECT_EQ(1, RunWorker(PeerUrl(*peer, "/packages/stalled.zip")));
    EXPECT_FALSE(FileExists(HandOffFilePath()));
}

TEST_F(UpdateDownloadTest, FailuresPostOneAndWriteNoHandOffFile)
{
    // cut.zip ends short of its 100000 bytes; full.zip, at 300000, is larger than the 100000-byte
    // limit set for the full disk row, so writing it fails partway.
    auto peer = StartPeer("cloud_peer.py", {"--route", R"(/packages/cut.zip={"size": 100000, "truncate": 500})",
                                            "--route", R"(/packages/full.zip={"size": 300000})"});
    const struct
    {
        const char* name;
        std::string url;
        // The first two rows fail before any transfer and log their reason; the transfer failures
        // leave just the opening line.
        std::vector<std::string> log;
        const char* package; // the file that must not be left behind, in the download directory
    } rows[] = {
        {"empty URL", "", {"准备下载升级包", "下载升级包失败，下载地址为空"}, nullptr},
        {"no file name",
         PeerUrl(*peer, "/packages/.."),
         {"准备下载升级包", "下载升级包失败，下载地址中没有可用的文件名"},
         nullptr},
        {"nobody listening", "https://127.0.0.1:1/p.zip", {"准备下载升级包"}, "p.zip"},
        {"truncated package", PeerUrl(*peer, "/packages/cut.zip"), {"准备下载升级包"}, "cut.zip"},
        {"full disk", PeerUrl(*peer, "/packages/full.zip"), {"准备下载升级包"}, "full.zip"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::remove(ProgramLogPath().c_str());
        const std::string package = Utf8FromWide(g_strDownloadDir) + (row.package ? row.package : "");
        // The limit applies to one row only. It is set before the worker starts and lifted once
        // the worker has reported, before the results are read.
        std::optional<CFileSizeLimit> fullDisk;
        if (std::string(row.name) == "full disk")
            fullDisk.emplace(100000);
        MessageRecorder window;
        const platform::WindowHandle handle = window.Handle();
        const std::string url = row.url;
        ASSERT_TRUE(platform::StartDetachedThread([handle, url] { UpdateDownloadThread(handle, url); }));
        ASSERT_TRUE(window.WaitFor(WM_UPDATE_DONE));
        fullDisk.reset();
        ASSERT_EQ(1u, window.Of(WM_UPDATE_DONE).size());
        EXPECT_EQ(1u, window.Of(WM_UPDATE_DONE)[0].wParam);
        EXPECT_FALSE(FileExists(HandOffFilePath()));
        EXPECT_EQ(row.log, LogLines());
        struct stat info;
        if (row.package) {
            // lstat does not follow links, so even a dangling link under the package's name would
            // count as left behind.
            EXPECT_NE(0, lstat(package.c_str(), &info)) << "the partly written package is removed";
        }
    }
}

TEST_F(UpdateDownloadTest, AHandOffFileThatCannotBeWrittenIsAFailure)
{
    auto peer = StartPeer("cloud_peer.py", {"--route", R"(/packages/*={"size": 1000})"});
    const std::string handOff = Utf8FromWide(HandOffFilePath());
    // A folder cannot be opened for writing even by root, which a file without write permission
    // would not guarantee.
    ASSERT_TRUE(platform::MakeFolder(handOff, 0700));

    EXPECT_EQ(1, RunWorker(PeerUrl(*peer, "/packages/ok.zip")));

    EXPECT_TRUE(platform::IsFolder(handOff)) << "the folder in its place is neither written through nor removed";
    const std::vector<std::string> expected = {
        "准备下载升级包",
        "升级包下载完成，准备写update.txt文件",
        "升级包下载完成，写update.txt文件失败-" + handOff,
    };
    EXPECT_EQ(expected, LogLines());
}

TEST_F(UpdateDownloadTest, FinishingStartsTheUpdaterOnlyAfterSuccessWithAHandOffFile)
{
    const std::string marker = Utf8FromWide(g_strProgramDir) + "updater-ran";
    const std::string updater = Utf8FromWide(g_strProgramDir + g_strUpgradeExe);
    // The updater is replaced by a script whose only effect is the marker file, which proves that
    // it really ran; it needs the execute bit to be started.
    WriteWholeFile(updater, "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(updater.c_str(), 0700);
    const std::string handOff = Utf8FromWide(HandOffFilePath());

    // The argument is not the worker's wParam: here 1 goes on to the updater, while 2 stops after
    // the first log line.
    FinishUpdateSequence(2);
    EXPECT_EQ(std::vector<std::string>{"升级对话框已关闭，准备启动升级程序"}, LogLines());

    std::remove(ProgramLogPath().c_str());
    // SetUp removed the hand-off file, so this run gets as far as looking for it and stops there.
    FinishUpdateSequence(1);
    EXPECT_EQ((std::vector<std::string>{"升级对话框已关闭，准备启动升级程序", "正在启动升级程序",
                                        "没有检查到update.txt文件，没有启动升级程序-" + handOff}),
              LogLines());

    std::remove(ProgramLogPath().c_str());
    WriteWholeFile(handOff, "/some/package.zip");
    FinishUpdateSequence(1);
    EXPECT_EQ((std::vector<std::string>{"升级对话框已关闭，准备启动升级程序", "正在启动升级程序",
                                        "正在启动升级程序，升级程序名为-" + updater, "升级程序已经启动"}),
              LogLines());
    // The log line comes when the updater is started, not when it has finished, so the marker is
    // polled for up to 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!FileExists(WideFromUtf8(marker)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(FileExists(WideFromUtf8(marker)));
    std::remove(marker.c_str());
}

} // namespace
