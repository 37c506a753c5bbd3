#include "base/workers.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct SWorker
{
    std::thread thread;
    bool ended = false;
};

// Never destroyed: a worker that outlived the shutdown's bound may still reach it while the process ends,
// and a std::thread that is still joinable must not be destroyed.
struct SRegistry
{
    std::mutex lock;
    std::condition_variable changed;
    std::list<SWorker> workers;
    std::atomic<bool> stopRequested{false}; // written under lock, so that waiters cannot miss it
};

SRegistry& Registry()
{
    static SRegistry* const registry = new SRegistry;
    return *registry;
}

// Joins the workers that have ended; called with the registry locked. Their threads have left their
// work and only return now, so the join is short.
void JoinEnded(SRegistry& registry)
{
    for (auto it = registry.workers.begin(); it != registry.workers.end();) {
        if (it->ended) {
            it->thread.join();
            it = registry.workers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

bool StartWorker(std::function<void()> work)
{
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (registry.stopRequested)
        return false;
    JoinEnded(registry);
    registry.workers.emplace_back();
    SWorker* worker = &registry.workers.back();
    try {
        worker->thread = std::thread([&registry, worker, work = std::move(work)]() mutable {
            // The work and everything it holds go before the worker counts as ended.
            std::move(work)();
            work = nullptr;
            std::lock_guard<std::mutex> ended(registry.lock);
            worker->ended = true;
            registry.changed.notify_all();
        });
    } catch (const std::system_error&) {
        registry.workers.pop_back();
        return false;
    }
    return true;
}

void RequestWorkersStop()
{
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.stopRequested = true;
    registry.changed.notify_all();
}

bool StopRequested()
{
    return Registry().stopRequested.load();
}

bool WaitForWorkers(std::chrono::milliseconds bound)
{
    SRegistry& registry = Registry();
    std::unique_lock<std::mutex> hold(registry.lock);
    const auto allEnded = [&] {
        for (const SWorker& worker : registry.workers) {
            if (!worker.ended)
                return false;
        }
        return true;
    };
    const bool ended = registry.changed.wait_for(hold, bound, allEnded);
    JoinEnded(registry);
    return ended;
}

bool WaitUnlessStopped(std::chrono::milliseconds span)
{
    SRegistry& registry = Registry();
    std::unique_lock<std::mutex> hold(registry.lock);
    return !registry.changed.wait_for(hold, span, [&] { return registry.stopRequested.load(); });
}

void AllowWorkersAgain()
{
    SRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.stopRequested = false;
}
