#pragma once

#include "tests/support/peerprocess.h"

#include <map>
#include <string>
#include <vector>

// An Xvfb server on a free display number for whole-program runs; stopped in the destructor.
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Ready() const { return !m_strName.empty(); }
    // ":<n>", the value for DISPLAY.
    const std::string& Name() const { return m_strName; }
    // What the server said on its standard error, and whether it still runs: for a test's failure message.
    std::string Report();

private:
    int m_pid = -1;
    std::string m_strName;
    TempDir m_folder;
};

// A program run as a child process with extra environment variables; its stdout and stderr go to
// logPath. Ended (SIGTERM, then SIGKILL) in the destructor when it still runs.
class ProgramProcess
{
public:
    ProgramProcess(const std::string& path, const std::map<std::string, std::string>& environment,
                   const std::string& logPath, const std::vector<std::string>& arguments = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    int Pid() const { return m_pid; }
    // Waits for the end of the program; true with its exit status when it ended within the bound.
    bool WaitExit(int timeoutSeconds, int& exitStatus);
    bool Running();
    void Stop();

private:
    int m_pid = -1;
    bool m_bEnded = false;
};

// HOME and every XDG base folder of a program run, all inside home (the runtime folder made, owner-only),
// so that nothing of the caller's own folders is read or written.
std::map<std::string, std::string> HomeEnvironment(const std::string& home);

// Runs a command to its end with DISPLAY set; its standard output, or empty when it failed.
std::string RunOnDisplay(const std::string& display, const std::vector<std::string>& command, bool* ok = nullptr);

// The id of the first visible window whose name contains name (xdotool), waiting up to timeoutSeconds;
// empty when none appeared.
std::string WaitForWindow(const std::string& display, const std::string& name, int timeoutSeconds);
// Ids of the visible windows of a process.
std::vector<std::string> WindowsOfProcess(const std::string& display, int pid);
// The process of the first visible window whose name contains name and whose process is not notPid (a
// program that another program started, such as the browser that the updater starts), waiting up to
// timeoutSeconds; 0 when none appeared.
int WaitForWindowOfAnotherProcess(const std::string& display, const std::string& name, int notPid, int timeoutSeconds);
// The program file a process runs (/proc/<pid>/exe); empty when it cannot be read.
std::string ExecutableOf(int pid);
// Ends every process that runs the program file executable and is not a child of the test, such as the
// browser that the updater starts (SIGTERM, then SIGKILL after timeoutSeconds); true when all had ended
// within the bound. A test holds one of these for such a program, so that a failed check leaves none behind.
bool EndProgramsOf(const std::string& executable, int timeoutSeconds);
class ForeignPrograms
{
public:
    explicit ForeignPrograms(std::string executable) : m_strExecutable(std::move(executable)) {}
    ~ForeignPrograms() { EndProgramsOf(m_strExecutable, 30); }
    ForeignPrograms(const ForeignPrograms&) = delete;
    ForeignPrograms& operator=(const ForeignPrograms&) = delete;

private:
    std::string m_strExecutable;
};

// A window's place and size on the screen, as the X server has them.
struct SWindowGeometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// Waits until the program has put window in its maximised state (_NET_WM_STATE); then its geometry, which
// nothing changes afterwards on a display without a window manager. False when the state did not come.
bool WaitForMaximised(const std::string& display, const std::string& window, SWindowGeometry& geometry,
                      int timeoutSeconds = 30);
// Moves the pointer to x, y (the move done before the click) and clicks the left button there.
void ClickAt(const std::string& display, int x, int y);
// Gives window the keyboard focus and waits until the X server has it there, then presses key once
// through XTEST, as the keyboard does. False when the focus did not arrive.
bool PressKey(const std::string& display, const std::string& window, const std::string& key, int timeoutSeconds = 30);

// Proportional set size, in KiB, of every process of the process group pgid (a ProgramProcess and the
// engine's helper processes it started); 0 when none is found.
long long GroupPssKb(int pgid);
