#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// One running copy of the program per user. The copy that holds the lock file (flock) listens on a
// local socket beside it; a later start that finds the lock taken asks it there. A copy that goes on
// comes to the front and the later start ends; a copy that is ending says so, and the later start waits
// until it lets go of the lock (Release, or its end) and then runs. The kernel lets go of a flock when
// its process ends, however it ends, so a crashed copy never blocks the next start; the socket file it
// leaves behind is replaced by the next holder.
class CSingleInstance
{
public:
    enum class EOutcome
    {
        Holder,         // this process holds the lock and runs
        BroughtForward, // a running copy was asked and comes to the front: this start ends
        NotReached,     // a copy holds the lock and could not be asked within the bound: this start ends
        StillEnding,    // a copy that is ending still held the lock at the bound: this start ends
        Unusable,       // the lock file is no plain file of this user, or cannot be locked: this start ends
    };

    // folder: where the lock and the socket live, ending with "/": the agent's data folder, which two
    // copies must not share. A folder path too long for a socket name leaves the lock without a socket.
    explicit CSingleInstance(const std::string& folder);
    // Lets the lock go, as Release does.
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Takes the lock. Once held, onSecondStart runs on a thread of its own each time a later start asks:
    // true when this copy goes on (and comes to the front), false when it is ending, so that the later
    // start waits for it. endingBound: how long this start waits for a copy that is ending, or for an
    // answer at all.
    EOutcome Acquire(std::function<bool()> onSecondStart, std::chrono::milliseconds endingBound);
    // A later start may hand the holder one line of text when it asks (a number to dial, say).
    static constexpr size_t kMaxMessage = 2048;
    // What this start hands over when it finds a holder: one line of at most kMaxMessage bytes (anything
    // else is not handed over). Before Acquire.
    void SetMessageForHolder(const std::string& message);
    // The holder: runs on the listener thread with each message a later start hands over, before
    // onSecondStart. Before Acquire.
    void SetOnMessage(std::function<void(const std::string&)> onMessage);

    // Lets the lock go and stops answering: a start that waits for this copy runs from here on.
    void Release();

    const std::string& LockPath() const { return m_strLockPath; }
    // Why the lock was Unusable, in words for the operations log.
    const std::string& Problem() const { return m_strProblem; }

private:
    enum class EAnswer
    {
        Forward,  // the holder comes to the front
        Ending,   // the holder is ending: the connection stays open until it lets go of the lock
        Gone,     // no socket to reach, or the connection was reset: the holder is going or has no socket
        TimedOut, // no answer within the bound
    };
    EAnswer AskHolder(std::chrono::steady_clock::time_point deadline, int& connection) const;
    void Listen();

    std::string m_strLockPath;
    std::string m_strSocketPath;
    std::string m_strProblem;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::function<bool()> m_onSecondStart;
    std::function<void(const std::string&)> m_onMessage;
    std::string m_strMessage;
    std::vector<int> m_waitingStarts; // told that this copy is ending; closed once the lock has gone
    std::thread m_listener;
};

// Waits until no copy holds the one-copy lock in folder (as CSingleInstance names it), at most bound,
// without taking it: for a program that starts the browser and wants an earlier copy gone first, whatever
// that copy answers. False only when a copy still held the lock at the bound; true at once when there is
// no lock file, or none that a start could use.
bool WaitUntilOneCopyLockFree(const std::string& folder, std::chrono::milliseconds bound);

} // namespace platform
