/*
 * Feeds patterned data through CDownloadFile and compares the file on disk, then forces failures
 * and checks what the calls return. The order is Open, a run of Write calls, then Close, whose
 * result tells whether the data reached the file. Failures come from a full device, a missing
 * folder and a thread that cannot start; after a refused Open, both Write and Close must fail too.
 */
#include "net/downloadfile.h"
#include "platform/threads.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A pattern that shows a block written twice, left out or out of order.
std::string Pattern(size_t size)
{
    // The i * 7 term repeats after 256 bytes; i / 65536 adds one per 64 KiB, so 1 MiB blocks start
    // with 0, 16, 32 and so on and cannot be swapped unnoticed.
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 7 + i / 65536) & 0xFF);
    return text;
}

} // namespace

TEST(DownloadFile, EveryByteArrivesInOrderWhateverTheChunksAndTheQueue)
{
    struct Row
    {
        const char* name;
        size_t total;
        size_t chunk;
    };
    // Blocks are 1 MiB and at most four wait: sizes around a block, and enough to fill the queue.
    const Row rows[] = {
        {"nothing", 0, 1},
        {"one byte", 1, 1},
        {"one block less a byte", (1 << 20) - 1, 16384},
        {"one block", 1 << 20, 16384},
        {"one block and a byte", (1 << 20) + 1, 16384},
        {"twelve blocks in odd chunks", 12 * (1 << 20) + 333, 16381},
        {"a chunk larger than a block", 3 * (1 << 20), 1500000},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string expected = Pattern(row.total);
        CDownloadFile file;
        ASSERT_TRUE(file.Open(dir.File("package.zip")));
        // The last chunk is cut to what is left: 1048577 bytes make 64 writes of 16384 and one of
        // a single byte. A total of 0 makes no write.
        for (size_t at = 0; at < expected.size(); at += row.chunk)
            ASSERT_TRUE(file.Write(expected.data() + at, std::min(row.chunk, expected.size() - at)));
        EXPECT_TRUE(file.Close());
        EXPECT_TRUE(FileText(dir.File("package.zip")) == expected) << "the file differs";
    }
}

TEST(DownloadFile, AFailedWriteStopsTheFeedOrFailsTheClose)
{
    // Every write to /dev/full fails, as on a full disk.
    const std::string block = Pattern(1 << 20);
    CDownloadFile file;
    ASSERT_TRUE(file.Open("/dev/full"));
    bool refused = false;
    // Blocks are queued for a writer thread, so the refusal may come some calls after the first
    // failed write.
    for (int i = 0; i < 64 && !refused; ++i)
        refused = !file.Write(block.data(), block.size());
    EXPECT_TRUE(refused) << "the feed goes on after the writes failed";
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.Write("x", 1)) << "a closed file takes nothing";
}

TEST(DownloadFile, AFileThatCannotBeCreatedIsRefused)
{
    TempDir dir;
    CDownloadFile file;
    EXPECT_FALSE(file.Open(dir.File("no-such-folder/package.zip")));
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Close());
}

TEST(DownloadFile, WithoutAWriterThreadTheFileIsRefused)
{
    TempDir dir;
    CDownloadFile file;
    {
        // The fault lasts until the brace closes, so the second Open can start its thread.
        const platform::CThreadStartFault noThread;
        EXPECT_FALSE(file.Open(dir.File("package.zip")));
        EXPECT_FALSE(file.Write("x", 1));
        EXPECT_FALSE(file.Close());
    }
    ASSERT_TRUE(file.Open(dir.File("package.zip"))) << "the refused open left the object usable";
    EXPECT_TRUE(file.Write("x", 1));
    EXPECT_TRUE(file.Close());
}
