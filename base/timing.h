#pragma once

#include <chrono>
#include <functional>
#include <vector>

// Every pause and period of the program, in one place, so that tests can replace them (CTestTimings)
// and run retry tables and timers without waiting for real time. Safe from any thread.
namespace timing {

using Milliseconds = std::chrono::milliseconds;

struct SPeriods
{
    Milliseconds signInRetryPause{1000};     // after each failed attempt of the cloud or LAN sign-in
    Milliseconds backOfficeRetryPause{1000}; // after each failed back-office request
    Milliseconds versionCheckWait{500};      // before the version check asks the update service
    Milliseconds openLoginDelay{10};         // the main window's timer that opens the login window
    Milliseconds registerInterval{10000};    // the main window's registration timer
    Milliseconds versionGateDelay{10};       // the login window's timer that runs the version gate
    Milliseconds loginFocusDelay{200};       // the login window's timer that focuses the user list
    Milliseconds installDelay{500};          // the updater dialog's timer that starts the installation
    Milliseconds shutdownPause{2000};        // between the engine's shutdown and the release of TLS and libcurl
    Milliseconds workerStopBound{5000};      // how long shutdown waits for the workers it asked to stop
    Milliseconds endingCopyBound{10000};     // how long a start waits for an earlier copy that is ending
    Milliseconds downloadStallLimit{30000};  // a package download that receives no byte for this long fails
    Milliseconds repeatedDialWindow{1000};   // the same dial URL again within it is a double click: not sent
    Milliseconds wakeCheckPeriod{5000};      // the tick that notices a sleep or a held program by its lateness
    Milliseconds wakeJump{30000};            // a tick this much later than its period: the program ran again
};

// The periods in force (a copy: a test may replace them meanwhile).
SPeriods Periods();
// A period as the interval of a window timer.
inline unsigned TimerInterval(Milliseconds span)
{
    return static_cast<unsigned>(span.count());
}

// A worker's pause: waits for span, or less when the program asks its workers to stop (RequestWorkersStop);
// false then. Under CTestTimings it returns at once.
bool Pause(Milliseconds span);
// Waits for the whole span, whatever else happens. Under CTestTimings it returns at once.
void Wait(Milliseconds span);

// For tests: while it lives, Periods() gives these periods and Pause() only notes its span and returns
// at once. Instances nest; the innermost is in force.
class CTestTimings
{
public:
    explicit CTestTimings(const SPeriods& periods = SPeriods());
    ~CTestTimings();
    CTestTimings(const CTestTimings&) = delete;
    CTestTimings& operator=(const CTestTimings&) = delete;

    // Every span passed to Pause() or Wait() while this instance was in force, in order.
    std::vector<Milliseconds> Pauses() const;
    // Runs action on the pausing thread at each later Pause() or Wait(), in place of the wait: a test
    // holds a worker at its pause until the test has seen what it wants to see.
    void SetPauseAction(std::function<void(Milliseconds span)> action);

private:
    friend bool TakeTestPause(Milliseconds span);
    friend SPeriods Periods();
    SPeriods m_periods;
    std::vector<Milliseconds> m_pauses; // guarded by the module's lock, as m_action
    std::function<void(Milliseconds)> m_action;
    CTestTimings* m_previous;
};

} // namespace timing
