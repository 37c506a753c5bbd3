// The one-copy guard as both systems' layers give it: a later start brings the holder forward with its
// message, waits for a holder that is ending, and runs once the lock has gone.
#include "platform/singleinstance.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace {

using platform::CSingleInstance;
using namespace std::chrono_literals;

TEST(OneCopy, ALaterStartBringsTheHolderForwardWithItsMessage)
{
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    CSingleInstance holder(folder);
    std::mutex mutex;
    std::vector<std::string> messages;
    std::atomic<int> asked{0};
    holder.SetOnMessage([&](const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message);
    });
    ASSERT_EQ(holder.Acquire([&] { return ++asked, true; }, 5s), CSingleInstance::EOutcome::Holder);
    EXPECT_FALSE(platform::WaitUntilOneCopyLockFree(folder, 50ms));

    for (const std::string message : {"", "dial 10086"}) {
        CSingleInstance later(folder);
        later.SetMessageForHolder(message);
        EXPECT_EQ(later.Acquire(nullptr, 5s), CSingleInstance::EOutcome::BroughtForward) << message;
    }
    EXPECT_EQ(asked.load(), 2);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(messages, std::vector<std::string>{"dial 10086"});
    }
    holder.Release();
    EXPECT_TRUE(platform::WaitUntilOneCopyLockFree(folder, 50ms));
    CSingleInstance next(folder);
    EXPECT_EQ(next.Acquire(nullptr, 5s), CSingleInstance::EOutcome::Holder);
}

TEST(OneCopy, AStartWaitsForAnEndingHolderAndThenRuns)
{
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    CSingleInstance holder(folder);
    std::promise<void> told;
    ASSERT_EQ(holder.Acquire(
                  [&] {
                      told.set_value();
                      return false;
                  },
                  5s),
              CSingleInstance::EOutcome::Holder);
    auto later = std::async(std::launch::async, [&] {
        CSingleInstance start(folder);
        return start.Acquire(nullptr, 20s);
    });
    // The holder has said it is ending; only its letting go lets the later start run.
    told.get_future().wait();
    EXPECT_EQ(later.wait_for(100ms), std::future_status::timeout);
    holder.Release();
    EXPECT_EQ(later.get(), CSingleInstance::EOutcome::Holder);

    // A holder that stays ending past the bound ends the start.
    CSingleInstance ending(folder);
    ASSERT_EQ(ending.Acquire([] { return false; }, 5s), CSingleInstance::EOutcome::Holder);
    CSingleInstance start(folder);
    EXPECT_EQ(start.Acquire(nullptr, 200ms), CSingleInstance::EOutcome::StillEnding);
}

} // namespace
