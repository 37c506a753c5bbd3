#include "platform/singleinstance.h"
#include "platform/threads.h"

#include "tests/support/peerprocess.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using EOutcome = platform::CSingleInstance::EOutcome;

// Far longer than any step here takes; the tests wait for states, this only bounds a fault.
constexpr std::chrono::milliseconds kBound{20000};

// Waits for done() with a generous bound.
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

TEST(SingleInstance, OneHolderHearsEveryLaterStartAndTheLockIsFreeOnceItGoes)
{
    TempDir folder;
    const std::string path = folder.Path() + "/";
    std::atomic<int> asked{0};
    {
        platform::CSingleInstance first(path);
        ASSERT_EQ(EOutcome::Holder, first.Acquire(
                                        [&asked]() {
                                            ++asked;
                                            return true;
                                        },
                                        kBound));

        // flock belongs to the open file, so a second holder in this process meets the lock as another
        // process would.
        for (int start = 1; start <= 2; ++start) {
            platform::CSingleInstance later(path);
            EXPECT_EQ(EOutcome::BroughtForward, later.Acquire(
                                                    []() {
                                                        ADD_FAILURE() << "a later start got the lock";
                                                        return true;
                                                    },
                                                    kBound));
            EXPECT_EQ(start, asked.load()) << "the holder answers after it has heard the start";
        }
    }
    // The holder has gone, socket file included: the next start holds the lock.
    EXPECT_FALSE(Exists(path + "vlBrowser.sock"));
    platform::CSingleInstance next(path);
    EXPECT_EQ(EOutcome::Holder, next.Acquire([]() { return true; }, kBound));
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
    ASSERT_EQ(EOutcome::Holder, holder.Acquire(
                                    [&asked]() {
                                        asked = true;
                                        return true;
                                    },
                                    kBound));
    platform::CSingleInstance later(path);
    EXPECT_EQ(EOutcome::BroughtForward, later.Acquire([]() { return true; }, kBound));
    EXPECT_TRUE(asked.load());
}

// What an update meets: the updater starts the new program while the old one is still ending.
TEST(SingleInstance, StartWhileTheHolderIsEndingWaitsUntilItLetsGoAndThenRuns)
{
    TempDir folder;
    const std::string path = folder.Path() + "/";
    std::atomic<int> asked{0};
    platform::CSingleInstance ending(path);
    ASSERT_EQ(EOutcome::Holder, ending.Acquire(
                                    [&asked]() {
                                        ++asked;
                                        return false;
                                    },
                                    kBound));

    platform::CSingleInstance next(path);
    std::atomic<int> nextAsked{0};
    std::future<EOutcome> start = std::async(std::launch::async, [&]() {
        return next.Acquire(
            [&nextAsked]() {
                ++nextAsked;
                return true;
            },
            kBound);
    });
    ASSERT_TRUE(WaitFor([&]() { return asked.load() == 1; })) << "the ending copy was not asked";
    // Told that the holder is ending, the start waits as long as the holder keeps the lock.
    EXPECT_EQ(std::future_status::timeout, start.wait_for(std::chrono::milliseconds(0)));
    ending.Release();
    ASSERT_EQ(EOutcome::Holder, start.get());

    // The new holder is the running copy now, and the ending one's release left its socket alone.
    platform::CSingleInstance third(path);
    EXPECT_EQ(EOutcome::BroughtForward, third.Acquire([]() { return true; }, kBound));
    EXPECT_EQ(1, nextAsked.load());
    EXPECT_EQ(1, asked.load());
}

TEST(SingleInstance, EndingHolderThatKeepsTheLockEndsTheStartAtTheBound)
{
    TempDir folder;
    const std::string path = folder.Path() + "/";
    platform::CSingleInstance ending(path);
    ASSERT_EQ(EOutcome::Holder, ending.Acquire([]() { return false; }, kBound));
    platform::CSingleInstance next(path);
    EXPECT_EQ(EOutcome::StillEnding, next.Acquire([]() { return true; }, std::chrono::milliseconds(50)));
}

// Whatever stands at the lock's path instead of a plain file of this user, no copy runs: neither a first
// one, nor a second one beside a copy that holds the file it replaced.
TEST(SingleInstance, LockThatIsNoPlainFileOfThisUserEndsTheStart)
{
    struct SCase
    {
        const char* name;
        // Puts something at lock (the lock's path); elsewhere is a path outside the folder.
        std::function<bool(const std::string& lock, const std::string& elsewhere)> plant;
        const char* problem;
        bool needsRoot;
    };
    const SCase cases[] = {
        {"link to a file",
         [](const std::string& lock, const std::string& elsewhere) {
             std::ofstream(elsewhere) << "kept";
             return symlink(elsewhere.c_str(), lock.c_str()) == 0;
         },
         "symbolic link", false},
        {"dangling link",
         [](const std::string& lock, const std::string& elsewhere) {
             return symlink(elsewhere.c_str(), lock.c_str()) == 0;
         },
         "symbolic link", false},
        {"folder", [](const std::string& lock, const std::string&) { return mkdir(lock.c_str(), 0700) == 0; }, "folder",
         false},
        {"named pipe", [](const std::string& lock, const std::string&) { return mkfifo(lock.c_str(), 0600) == 0; },
         "no plain file", false},
        {"hard link",
         [](const std::string& lock, const std::string& elsewhere) {
             std::ofstream(elsewhere) << "kept";
             return link(elsewhere.c_str(), lock.c_str()) == 0;
         },
         "hard link", false},
        {"file of another user",
         [](const std::string& lock, const std::string&) {
             std::ofstream(lock) << "";
             return chown(lock.c_str(), 65534, 65534) == 0;
         },
         "another user", true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        TempDir folder;
        TempDir outside;
        const std::string path = folder.Path() + "/";
        const std::string lock = path + "vlBrowser.lock";
        const std::string elsewhere = outside.File("target");
        ASSERT_TRUE(c.plant(lock, elsewhere));
        const bool targetWasThere = Exists(elsewhere);

        for (int start = 1; start <= 2; ++start) {
            platform::CSingleInstance instance(path);
            EXPECT_EQ(EOutcome::Unusable, instance.Acquire([]() { return true; }, kBound)) << "start " << start;
            EXPECT_NE(instance.Problem().find(c.problem), std::string::npos) << instance.Problem();
        }
        EXPECT_FALSE(Exists(path + "vlBrowser.sock"));
        EXPECT_EQ(targetWasThere, Exists(elsewhere)) << "the link was followed";
        if (targetWasThere) {
            EXPECT_EQ("kept", FileText(elsewhere));
        }
    }
}

// A copy that holds the lock while its file is swapped for a link: the next start ends as well.
TEST(SingleInstance, LockFileSwappedForALinkUnderARunningCopyEndsTheNextStart)
{
    TempDir folder;
    TempDir outside;
    const std::string path = folder.Path() + "/";
    platform::CSingleInstance running(path);
    ASSERT_EQ(EOutcome::Holder, running.Acquire([]() { return true; }, kBound));
    ASSERT_EQ(0, unlink((path + "vlBrowser.lock").c_str()));
    ASSERT_EQ(0, symlink(outside.File("fresh").c_str(), (path + "vlBrowser.lock").c_str()));
    platform::CSingleInstance second(path);
    EXPECT_EQ(EOutcome::Unusable, second.Acquire([]() { return true; }, kBound));
    EXPECT_FALSE(Exists(outside.File("fresh")));
}

// What the updater asks before it starts the browser: whether an earlier copy still holds the lock.
TEST(SingleInstance, WaitUntilTheLockIsFreeAnswersAtOnceWhereThereIsNothingToWaitFor)
{
    const struct
    {
        const char* row;
        std::function<void(const std::string& lock)> plant;
        bool free;
    } cases[] = {
        {"no copy has run: no lock file, and none made", [](const std::string&) {}, true},
        {"lock file of an ended copy", [](const std::string& lock) { std::ofstream(lock) << ""; }, true},
        {"a folder at the lock's path: the start refuses it itself",
         [](const std::string& lock) { ASSERT_EQ(0, mkdir(lock.c_str(), 0700)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir folder;
        const std::string lock = folder.File("vlBrowser.lock");
        c.plant(lock);
        const bool existed = Exists(lock);
        EXPECT_EQ(c.free, platform::WaitUntilOneCopyLockFree(folder.Path() + "/", kBound));
        EXPECT_EQ(existed, Exists(lock));
    }
}

TEST(SingleInstance, WaitUntilTheLockIsFreeEndsWhenTheHolderLetsGoOrAtTheBound)
{
    TempDir folder;
    const std::string path = folder.Path() + "/";
    platform::CSingleInstance holder(path);
    ASSERT_EQ(EOutcome::Holder, holder.Acquire([]() { return true; }, kBound));
    EXPECT_FALSE(platform::WaitUntilOneCopyLockFree(path, std::chrono::milliseconds(50)));

    // Twice the test's bound: a release that did not wake the wait shows as a wait still running at kBound.
    std::future<bool> wait =
        std::async(std::launch::async, [&path]() { return platform::WaitUntilOneCopyLockFree(path, 2 * kBound); });
    holder.Release();
    ASSERT_EQ(std::future_status::ready, wait.wait_for(kBound));
    EXPECT_TRUE(wait.get());
    platform::CSingleInstance next(path);
    EXPECT_EQ(EOutcome::Holder, next.Acquire([]() { return true; }, kBound)) << "the wait kept the lock";
}

} // namespace

namespace {

// A later start hands the holder one line (a number to dial), which the holder hears before it is asked to
// come forward; a start without one, a line too long or with a line break hands nothing over.
TEST(SingleInstance, ALaterStartHandsItsMessageToTheHolderBeforeItComesForward)
{
    TempDir folder;
    const std::string path = folder.Path() + "/";
    std::mutex lock;
    std::vector<std::string> heard;
    platform::CSingleInstance holder(path);
    holder.SetOnMessage([&](const std::string& message) {
        const std::lock_guard<std::mutex> hold(lock);
        heard.push_back(message);
    });
    ASSERT_EQ(EOutcome::Holder, holder.Acquire(
                                    [&]() {
                                        const std::lock_guard<std::mutex> hold(lock);
                                        heard.emplace_back("(forward)");
                                        return true;
                                    },
                                    kBound));
    const std::string longest(platform::CSingleInstance::kMaxMessage, '7');
    for (const std::string& message :
         {std::string("tel:+86 (138) 0013-8000"), std::string(), longest, longest + "7", std::string("tel:1\ntel:2")}) {
        platform::CSingleInstance later(path);
        later.SetMessageForHolder(message);
        EXPECT_EQ(EOutcome::BroughtForward, later.Acquire([]() { return true; }, kBound));
    }
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ((std::vector<std::string>{"tel:+86 (138) 0013-8000", "(forward)", "(forward)", longest, "(forward)",
                                        "(forward)", "(forward)"}),
              heard);
}

TEST(SingleInstance, WithoutAListenerThreadTheLockStillHolds)
{
    TempDir folder;
    const std::string path = folder.Path() + "/";
    platform::CSingleInstance holder(path);
    {
        const platform::CThreadStartFault noThread;
        ASSERT_EQ(EOutcome::Holder, holder.Acquire(
                                        []() {
                                            ADD_FAILURE() << "a holder without a listener heard a start";
                                            return true;
                                        },
                                        kBound));
    }
    EXPECT_FALSE(std::filesystem::exists(path + "vlBrowser.sock")) << "a socket file with nobody behind it";
    // Nobody answers: the later start ends at its bound.
    platform::CSingleInstance later(path);
    EXPECT_EQ(EOutcome::NotReached, later.Acquire([]() { return true; }, std::chrono::milliseconds(300)));
}

} // namespace
