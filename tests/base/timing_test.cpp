/*
 * Checks that a live CTestTimings object records pauses instead of sleeping them, that such
 * objects nest, and that a real pause on a worker is cut short by a stop request.
 */
#include "base/timing.h"
#include "base/workers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using timing::Milliseconds;

TEST(Timing, TestTimingsReplaceThePeriodsAndNoteThePausesInsteadOfWaiting)
{
    const timing::SPeriods program = timing::Periods();
    {
        timing::SPeriods shorter;
        shorter.registerInterval = Milliseconds(150);
        timing::CTestTimings outer(shorter);
        EXPECT_EQ(timing::Periods().registerInterval, Milliseconds(150));
        // An hour of pauses, taken on another thread, returns at once.
        std::thread worker([] {
            EXPECT_TRUE(timing::Pause(std::chrono::hours(1)));
            timing::Wait(std::chrono::hours(1));
        });
        worker.join();
        EXPECT_EQ(outer.Pauses(), (std::vector<Milliseconds>{std::chrono::hours(1), std::chrono::hours(1)}));
        {
            // Default construction brings back the default period rather than the outer 150 ms.
            // The 5 ms pause is noted here alone, so the outer list still holds two entries
            // afterwards.
            timing::CTestTimings inner;
            EXPECT_EQ(timing::Periods().registerInterval, program.registerInterval) << "the innermost is in force";
            timing::Pause(Milliseconds(5));
            EXPECT_EQ(inner.Pauses(), std::vector<Milliseconds>{Milliseconds(5)});
        }
        EXPECT_EQ(timing::Periods().registerInterval, Milliseconds(150));
        EXPECT_EQ(outer.Pauses().size(), 2u);
    }
    EXPECT_EQ(timing::Periods().registerInterval, program.registerInterval);
}

TEST(Timing, AWorkersPauseEndsWhenTheWorkersAreAskedToStop)
{
    // Starts as true, so only a false result from Pause can pass the last check.
    bool paused = true;
    ASSERT_TRUE(StartWorker([&] { paused = timing::Pause(std::chrono::hours(1)); }));
    RequestWorkersStop();
    EXPECT_TRUE(WaitForWorkers(std::chrono::seconds(60)));
    EXPECT_FALSE(paused) << "the pause reports that it was cut short";
    // Otherwise the stop request would stay in force and StartWorker would refuse workers in later
    // tests.
    AllowWorkersAgain();
}

} // namespace
