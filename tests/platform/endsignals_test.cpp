/*
 * Raises real end signals in the test process and checks that a watcher hands them to its callback
 * on another thread, gives back the earlier handling when it goes, and changes nothing when it
 * gets no thread. Callbacks report through atomics, which WaitFor polls because delivery is
 * asynchronous. Signal handling is shared by the whole process, so the order of installing,
 * destroying and restoring matters in these tests.
 */
#include "platform/endsignals.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

// Polls every 5 ms for at most 20 s. The closing comparison decides, so a value that arrives just
// as the time runs out still counts.
bool WaitFor(const std::atomic<int>& value, int wanted)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (value != wanted && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return value == wanted;
}

TEST(EndSignalWatcher, EachEndSignalReachesTheCallbackInsteadOfEndingTheProcess)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        std::atomic<int> received{0};
        std::atomic<bool> onOwnThread{false};
        const std::thread::id test = std::this_thread::get_id();
        {
            platform::CEndSignalWatcher watcher([&](int signal) {
                // Stored before received: WaitFor returns once it sees received, and by then this
                // result must already be visible to the test.
                onOwnThread = std::this_thread::get_id() != test;
                received = signal;
            });
            ASSERT_TRUE(watcher.Watching());
            ASSERT_EQ(raise(number), 0);
            EXPECT_TRUE(WaitFor(received, number));
            EXPECT_TRUE(onOwnThread);
        }
    }
}

TEST(EndSignalWatcher, EarlierHandlingComesBackAndOnlyOneWatcherAtATime)
{
    struct sigaction ignore
    {
    };
    // SIG_IGN differs from the default handling, so the check below can tell a true restoration
    // from a mere reset to default.
    ignore.sa_handler = SIG_IGN;
    struct sigaction before
    {
    };
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    {
        platform::CEndSignalWatcher first([](int) {});
        platform::CEndSignalWatcher second([](int) {});
        EXPECT_TRUE(first.Watching());
        EXPECT_FALSE(second.Watching());
    }
    struct sigaction after
    {
    };
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    sigaction(SIGHUP, &before, nullptr);

    // A later watcher works again once the first has gone.
    std::atomic<int> received{0};
    platform::CEndSignalWatcher again([&](int signal) { received = signal; });
    ASSERT_TRUE(again.Watching());
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(WaitFor(received, SIGTERM));
}

TEST(EndSignalWatcher, WithoutAThreadTheSignalsKeepTheirHandling)
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    struct sigaction before
    {
    };
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &before), 0);
    {
        const platform::CThreadStartFault noThread;
        platform::CEndSignalWatcher watcher([](int) { ADD_FAILURE() << "a watcher without a thread was called"; });
        EXPECT_FALSE(watcher.Watching());
        struct sigaction now
        {
        };
        ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    // The handling from before the test goes back first; noThread has also left its scope, so the
    // next watcher can get a thread.
    ASSERT_EQ(sigaction(SIGTERM, &before, nullptr), 0);
    platform::CEndSignalWatcher next([](int) {});
    EXPECT_TRUE(next.Watching()) << "the failed watcher left its pipe behind";
}

} // namespace
