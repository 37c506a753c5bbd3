/*
 * Checks how the platform layer delivers window messages and timers, both on the window's own
 * thread and from workers. Recorder registers itself as a receiver and logs what reaches it, and
 * the tests compare that log with what was posted, sent or set. Because delivery to the test
 * thread depends on pumping, tests wait through ProcessUntil, which alternates between a condition
 * and the message pump. The loop object created in main has to live for the whole run, since the
 * tests share it.
 */
#include "platform/windowmessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace {

using platform::WindowHandle;

struct Message
{
    unsigned id;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::thread::id thread;
};

class Recorder : public platform::MessageReceiver
{
public:
    Recorder() : handle(platform::RegisterWindow(this)) {}
    ~Recorder() override { platform::UnregisterWindow(handle); }

    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        // Logged before the callback runs, so a handler that unregisters its own window still
        // leaves the message it was handling in the log.
        messages.push_back({message, wParam, lParam, std::this_thread::get_id()});
        if (onMessage)
            onMessage(message);
        // The reply is computed from wParam, so a sender can tell its own call was answered: 21
        // gives 42, 5 gives 10.
        return static_cast<std::intptr_t>(wParam) * 2;
    }

    void OnWindowTimer(unsigned id) override { ++timerTicks[id]; }

    WindowHandle handle;
    std::vector<Message> messages;
    std::map<unsigned, int> timerTicks;
    std::function<void(unsigned)> onMessage;
};

// Runs the event loop until the condition holds (bounded generously; never a fixed sleep).
bool ProcessUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds without pumping at all.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::PumpMessages(10);
    }
    return true;
}

// Each worker has its own id, 2031 to 2034, and counts up in wParam, so order is checked per
// sender while the four streams may interleave freely.
TEST(WindowMessages, PostedFromWorkersArriveOnTheWindowThreadInOrderAndComplete)
{
    Recorder window;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                ASSERT_TRUE(platform::PostMessage(window.handle, 2031 + t, i, -i));
        });
    }
    // Joining before any pumping shows that posting does not wait for the window thread; if it
    // did, this join would hang.
    for (auto& w : workers)
        w.join();
    ASSERT_TRUE(ProcessUntil([&] { return window.messages.size() == kThreads * kPerThread; }));
    std::map<unsigned, std::uintptr_t> next;
    for (const Message& m : window.messages) {
        EXPECT_EQ(m.thread, std::this_thread::get_id());
        // The expected number starts at 0 for each id, so a lost, doubled or reordered message
        // breaks the match where it happens.
        EXPECT_EQ(m.wParam, next[m.id]++);
        EXPECT_EQ(m.lParam, -static_cast<std::intptr_t>(m.wParam));
    }
}

TEST(WindowMessages, AGoneWindowReceivesNothingAndPostsReportFalse)
{
    WindowHandle stale;
    {
        Recorder window;
        stale = window.handle;
        ASSERT_TRUE(platform::PostMessage(stale, 2029));
        // Destroyed before the loop ran: the pending message must not reach freed memory.
    }
    platform::PumpMessages(0);
    EXPECT_FALSE(platform::IsWindow(stale));
    EXPECT_FALSE(platform::PostMessage(stale, 2029));
    EXPECT_FALSE(platform::SendMessage(stale, 2029));
    EXPECT_FALSE(platform::SetTimer(stale, 1, 10));
    EXPECT_FALSE(platform::PostMessage(platform::kNoWindow, 2029));
    Recorder next;
    EXPECT_NE(next.handle, stale); // handles are never reused
}

TEST(WindowMessages, AWindowMayCloseItselfWhileHandlingAMessage)
{
    auto* window = new Recorder;
    const WindowHandle handle = window->handle;
    bool closed = false;
    window->onMessage = [&](unsigned) {
        platform::UnregisterWindow(handle);
        closed = true;
    };
    platform::PostMessage(handle, 1);
    platform::PostMessage(handle, 2);
    ASSERT_TRUE(ProcessUntil([&] { return closed; }));
    platform::PumpMessages(0);
    EXPECT_EQ(window->messages.size(), 1u); // the second was dropped with the window
    // The handler has already unregistered this window, so the handle is cleared to keep the
    // destructor from passing it on a second time.
    window->handle = platform::kNoWindow;
    delete window;
}

TEST(WindowMessages, SendMessageDeliversAtOnceOrWaitsForTheWindowThread)
{
    Recorder window;
    std::intptr_t result = 0;
    ASSERT_TRUE(platform::SendMessage(window.handle, 7, 21, 0, &result));
    EXPECT_EQ(result, 42);
    ASSERT_EQ(window.messages.size(), 1u);

    std::intptr_t fromWorker = 0;
    bool sent = false;
    // From another thread the call blocks until the window thread pumps, so joining before
    // ProcessUntil would deadlock.
    std::thread worker([&] { sent = platform::SendMessage(window.handle, 8, 5, 0, &fromWorker); });
    ASSERT_TRUE(ProcessUntil([&] { return window.messages.size() == 2; }));
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(fromWorker, 10);
    EXPECT_EQ(window.messages[1].thread, std::this_thread::get_id());
}

TEST(WindowMessages, WorkersSendingToAWindowThatGoesMeanwhileNeverReachItsFreedRemains)
{
    // Each round a worker sends and sets timers while the window thread unregisters the window and frees
    // its dispatcher at once. A sanitizer build reports any use of the freed dispatcher.
    for (int round = 0; round < 300; ++round) {
        auto* window = new Recorder;
        const WindowHandle handle = window->handle;
        std::atomic<int> sent{0};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            while (platform::SendMessage(handle, 2029, 1, 0) && platform::SetTimer(handle, 1, 60000))
                ++sent;
            EXPECT_FALSE(platform::KillTimer(handle, 1));
            done = true;
        });
        // Varies how far the worker gets: with 0 the window may go before the first send, with 1
        // or 2 after that many full passes.
        ASSERT_TRUE(ProcessUntil([&] { return sent.load() >= round % 3; }));
        delete window;
        platform::PumpMessages(0);
        // Pumping goes on until the worker is done, because a send still waiting for this thread
        // could otherwise keep the join from returning.
        ASSERT_TRUE(ProcessUntil([&] { return done.load(); }));
        worker.join();
    }
}

TEST(WindowMessages, TimersRepeatPerIdRestartAndStop)
{
    Recorder window;
    ASSERT_TRUE(platform::SetTimer(window.handle, 0, 5));
    ASSERT_TRUE(platform::SetTimer(window.handle, 1, 5));
    ASSERT_TRUE(ProcessUntil([&] { return window.timerTicks[0] >= 3 && window.timerTicks[1] >= 3; }));
    EXPECT_TRUE(platform::KillTimer(window.handle, 1));
    EXPECT_FALSE(platform::KillTimer(window.handle, 1));
    const int stopped = window.timerTicks[1];
    // Setting an id again replaces its timer rather than adding a second one.
    ASSERT_TRUE(platform::SetTimer(window.handle, 0, 60000));
    // Baseline after the restart: five ticks of timer 2 give a leftover 5 ms timer 0 time to show
    // up as a difference.
    const int before = window.timerTicks[0];
    ASSERT_TRUE(platform::SetTimer(window.handle, 2, 5));
    ASSERT_TRUE(ProcessUntil([&] { return window.timerTicks[2] >= 5; }));
    EXPECT_EQ(window.timerTicks[1], stopped);
    EXPECT_EQ(window.timerTicks[0], before);
    // A worker may set a timer too; it runs on the window's thread.
    std::thread worker([&] { EXPECT_TRUE(platform::SetTimer(window.handle, 3, 5)); });
    ASSERT_TRUE(ProcessUntil([&] { return window.timerTicks[3] >= 1; }));
    worker.join();
}

} // namespace

int main(int argc, char** argv)
{
    platform::CMessageLoop loop(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
