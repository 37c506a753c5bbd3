#include "platform/singleinstance.h"

#include "tests/support/peerprocess.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Waits for done() with a generous bound.
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

TEST(SingleInstance, OneHolderHearsEveryLaterStartAndTheLockIsFreeOnceItGoes)
{
    TempDir folder;
    const std::string path = folder.Path() + "/";
    std::atomic<int> asked{0};
    {
        platform::CSingleInstance first(path);
        ASSERT_TRUE(first.Acquire([&asked]() { ++asked; }));

        // flock belongs to the open file, so a second holder in this process meets the lock as another
        // process would.
        for (int start = 1; start <= 2; ++start) {
            platform::CSingleInstance later(path);
            EXPECT_FALSE(later.Acquire([]() { ADD_FAILURE() << "a later start got the lock"; }));
            EXPECT_TRUE(later.AskRunningCopy());
            EXPECT_TRUE(WaitFor([&]() { return asked.load() == start; })) << "start " << start;
        }
    }
    // The holder has gone: nobody answers, and the next start holds the lock.
    platform::CSingleInstance next(path);
    EXPECT_FALSE(next.AskRunningCopy());
    EXPECT_TRUE(next.Acquire([]() {}));
}

TEST(SingleInstance, SocketFileOfACrashedCopyIsReplaced)
{
    TempDir folder;
    const std::string path = folder.Path() + "/";
    // What a copy killed while it held the lock leaves behind: both files, nobody listening.
    std::ofstream(path + "vlBrowser.lock") << "";
    std::ofstream(path + "vlBrowser.sock") << "";
    std::atomic<bool> asked{false};
    platform::CSingleInstance holder(path);
    ASSERT_TRUE(holder.Acquire([&asked]() { asked = true; }));
    platform::CSingleInstance later(path);
    EXPECT_FALSE(later.Acquire([]() {}));
    EXPECT_TRUE(later.AskRunningCopy());
    EXPECT_TRUE(WaitFor([&]() { return asked.load(); }));
}

} // namespace
