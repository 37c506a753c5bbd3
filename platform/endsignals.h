#pragma once

#include <functional>
#include <thread>

namespace platform {

// While an object lives, the signals that end a desktop session or a terminal's program (SIGTERM,
// SIGINT, SIGHUP) no longer end the process at once: each arrival calls onSignal with the signal's number,
// on a thread of the watcher's own (never inside the signal handler), so that the program can end in
// order. One watcher at a time. Destruction puts the earlier handling back and waits for the thread.
class CEndSignalWatcher
{
public:
    explicit CEndSignalWatcher(std::function<void(int)> onSignal);
    ~CEndSignalWatcher();
    CEndSignalWatcher(const CEndSignalWatcher&) = delete;
    CEndSignalWatcher& operator=(const CEndSignalWatcher&) = delete;

    // False when the signals could not be taken over; they then keep their earlier handling.
    bool Watching() const { return m_thread.joinable(); }

private:
    void Run();

    std::function<void(int)> m_onSignal;
    std::thread m_thread;
};

} // namespace platform
