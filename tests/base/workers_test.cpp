/*
 * Exercises the stop state that workers share: starting, waiting up to a bound, stopping and
 * allowing again. The state outlives a single test, so the fixture ends each one by stopping,
 * waiting and then allowing, in that order.
 */
#include "base/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

class WorkersTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        RequestWorkersStop();
        EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(60)));
        AllowWorkersAgain();
    }
};

TEST_F(WorkersTest, WaitEndsOnceEveryWorkerAndWhatItHeldHasGone)
{
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(StartWorker([held, &ran] { ++ran; }));
    // With the test's own reference gone, only the workers' captures can keep the int alive.
    held.reset();
    ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(60)));
    EXPECT_EQ(ran.load(), 8);
    EXPECT_TRUE(watch.expired()) << "a worker's captures are released before it counts as ended";
}

TEST_F(WorkersTest, StopRequestEndsPausesAndRefusesNewWorkers)
{
    std::atomic<bool> wholeSpan{true};
    ASSERT_TRUE(StartWorker([&] { wholeSpan = WaitUnlessStopped(std::chrono::hours(1)); }));
    EXPECT_FALSE(StopRequested());
    RequestWorkersStop();
    EXPECT_TRUE(StopRequested());
    EXPECT_FALSE(StartWorker([] {})) << "nothing starts once the program is stopping";
    ASSERT_TRUE(WaitForWorkers(std::chrono::seconds(60)));
    EXPECT_FALSE(wholeSpan.load());

    AllowWorkersAgain();
    EXPECT_FALSE(StopRequested());
    EXPECT_TRUE(StartWorker([] {}));
}

TEST_F(WorkersTest, WaitGivesUpAtItsBoundWhileAWorkerStillRuns)
{
    std::atomic<bool> release{false};
    ASSERT_TRUE(StartWorker([&] {
        while (!release.load())
            WaitUnlessStopped(std::chrono::milliseconds(1));
    }));
    // The worker loops until release is set, so the 1 ms bound must run out first. The worker
    // refers to a local of this test and has to end before the test returns.
    EXPECT_FALSE(WaitForWorkers(std::chrono::milliseconds(1)));
    release = true;
    EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(60)));
}

} // namespace
