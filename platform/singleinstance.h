#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

// One running copy of the program per user. The copy that holds the lock file (flock) listens on a
// local socket beside it; a later start that finds the lock taken tells it so there and ends. The kernel
// lets go of a flock when its process ends, however it ends, so a crashed copy never blocks the next
// start; the socket file it leaves behind is replaced by the next holder.
class CSingleInstance
{
public:
    // folder: where the lock and the socket live, ending with "/": the agent's data folder, which two
    // copies must not share. A folder path too long for a socket name leaves the lock without a socket.
    explicit CSingleInstance(const std::string& folder);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when this process now holds the lock: from here on onSecondStart runs, on a thread of its
    // own, each time a later start asks for the running copy. False when another process holds it.
    bool Acquire(std::function<void()> onSecondStart);
    // For a start that did not get the lock: asks the running copy to come to the front. False when it
    // could not be reached.
    bool AskRunningCopy() const;

private:
    void Listen();

    std::string m_strLockPath;
    std::string m_strSocketPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::function<void()> m_onSecondStart;
    std::thread m_listener;
};

} // namespace platform
