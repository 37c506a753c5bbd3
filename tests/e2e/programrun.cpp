/*
 * Starts and ends child processes with fork and exec, and watches and drives their windows by
 * running xdotool and xprop and reading the text they print. An X server comes first; the name it
 * reports is then passed as the display to the window helpers, which go through RunOnDisplay.
 * Waiting is done by polling against steady_clock deadlines, so a change of the system's time
 * doesn't move them. A held pid of zero or less means no child, and functions that end or look at
 * a child return early on it.
 */
#include "tests/e2e/programrun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The result points into the strings of words, so words must outlive it and stay unchanged until
// exec. The closing null pointer is how exec finds the end of the list.
std::vector<char*> Argv(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

void StopChild(int& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    // Up to 100 looks 50 ms apart give the child about 5 seconds to end by itself. A look that
    // finds it ended also reaps it.
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // If the loop has reaped the child, this call returns -1 rather than 0, so no SIGKILL goes to
    // a number that may be in use again.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        // The write end stays open across exec, because its number is given to Xvfb as the
        // argument of -displayfd.
        close(fds[0]);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        const int log = open(m_folder.File("xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log >= 0 ? log : devNull, STDERR_FILENO);
        // -noreset: without it the server resets whenever its last client goes (an xdotool call between two
        // programs), and a client that connects during the reset is refused.
        std::vector<std::string> words = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                          "-screen",   "0",          "1600x1000x24",
                                          "-nolisten", "tcp",        "-noreset"};
        std::vector<char*> argv = Argv(words);
        execvp(argv[0], argv.data());
        // _exit ends the forked copy without running the parent's exit handlers or flushing its
        // buffered output a second time. It is reached when exec fails.
        _exit(127);
    }
    // With the parent's copy of the write end closed, read reports end of file if Xvfb ends
    // without writing a number, and the loop stops before its 30 seconds are over.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return;
    }
    // Xvfb writes the display number it took once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll leads back to the deadline check, so the deadline is
        // looked at about twice a second.
        if (poll(&fd, 1, 500) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        // The number may come in pieces, so they are gathered until the newline shows that it is
        // complete.
        number.append(buffer, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    // "99\n" becomes ":99". When no number came, the name isn't set here.
    if (!number.empty())
        m_strName = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    StopChild(m_pid);
}

std::string VirtualDisplay::Report()
{
    // With WNOHANG, waitid returns 0 and leaves si_pid at 0 while the child still runs. WNOWAIT
    // leaves an ended child to be reaped by StopChild.
    siginfo_t info{};
    const bool running = m_pid > 0 &&
                         waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == 0;
    return "Xvfb " + m_strName + (running ? " runs" : " has ended") + "; it said:\n" +
           FileText(m_folder.File("xvfb.log"));
}

// Returns right after the fork, without waiting for the program to start. If execv fails, this
// shows later as exit status 127 from WaitExit.
ProgramProcess::ProgramProcess(const std::string& path, const std::map<std::string, std::string>& environment,
                               const std::string& logPath, const std::vector<std::string>& arguments)
{
    m_pid = fork();
    if (m_pid == 0) {
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        // Its own process group, so that the engine's helper processes end with it.
        setpgid(0, 0);
        // A UTF-8 locale, as on an agent's desktop: in the C locale Qt writes the windows' Chinese names into
        // WM_NAME in a form that xdotool cannot search.
        setenv("LC_ALL", "C.UTF-8", 1);
        // Applied after LC_ALL and with overwriting on, so the caller's map wins over the locale
        // above and over inherited variables.
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> words = {path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv = Argv(words);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

ProgramProcess::~ProgramProcess()
{
    Stop();
}

// Leaves exitStatus untouched when it returns false. The deadline is tested before the first look,
// so a timeout of 0 returns false even for a program that has ended.
bool ProgramProcess::WaitExit(int timeoutSeconds, int& exitStatus)
{
    if (m_pid <= 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Seen ended but not reaped yet: while its number is not free, the group's number names no one else.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid) {
            kill(-m_pid, SIGKILL); // helper processes left behind, if any
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_bEnded = true;
            // A program ended by a signal gets 128 plus the signal's number, as in a shell:
            // SIGTERM (15) gives 143, SIGKILL (9) gives 137.
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // From here on Running, WaitExit and Stop return at once and send nothing to the old
            // number.
            m_pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool ProgramProcess::Running()
{
    if (m_pid <= 0)
        return false;
    // Looked at without reaping it, so that WaitExit still reads its status and the group's number stays its.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void ProgramProcess::Stop()
{
    if (m_pid <= 0)
        return;
    // Goes to the program alone, which can then close its helpers in order. WaitExit kills those
    // that are left once the program has ended.
    kill(m_pid, SIGTERM);
    int status = 0;
    if (!WaitExit(5, status)) {
        kill(-m_pid, SIGKILL); // the program and its helpers, the group's number still the program's
        // Waits without a limit, as SIGKILL can't be caught or ignored.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

// Keeps a program's settings, data and caches under home. The map fits the environment parameter
// of ProgramProcess.
std::map<std::string, std::string> HomeEnvironment(const std::string& home)
{
    const std::string runtime = home + "/.runtime";
    // The XDG rules want a runtime directory that only its owner can enter. mkdir makes no parent
    // directories, so home must exist; a directory left from an earlier call is kept.
    mkdir(runtime.c_str(), 0700);
    return {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_STATE_HOME", home + "/.local/state"},
        {"XDG_RUNTIME_DIR", runtime},
    };
}

// Blocks until the command closes its output and ends; there is no time limit here, so callers'
// deadlines are checked between commands. What was printed is returned even if the command failed,
// and ok, which may be null, tells the two apart.
std::string RunOnDisplay(const std::string& display, const std::vector<std::string>& command, bool* ok)
{
    if (ok)
        *ok = false;
    int out[2];
    if (pipe(out) != 0)
        return std::string();
    const int pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        setenv("DISPLAY", display.c_str(), 1);
        // The windows' names are UTF-8; xdotool reads them in a UTF-8 locale.
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<std::string> words = command;
        std::vector<char*> argv = Argv(words);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The read loop below ends at end of file, which can't come while this process holds a write
    // end itself.
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        // Output is read to its end before waitpid. The other way round, a command that fills the
        // pipe would wait for a reader while this process waits for the command.
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (ok)
        *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return text;
}

// Returns the first id that xdotool prints, or an empty string at the deadline. xdotool takes name
// as a regular expression, so special characters in it need escaping.
std::string WaitForWindow(const std::string& display, const std::string& name, int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string ids = RunOnDisplay(display, {"xdotool", "search", "--onlyvisible", "--name", name});
        std::istringstream lines(ids);
        std::string first;
        if (std::getline(lines, first) && !first.empty())
            return first;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::string();
}

// Looks once, without waiting, so a window that isn't shown yet is missing from the result.
std::vector<std::string> WindowsOfProcess(const std::string& display, int pid)
{
    const std::string ids = RunOnDisplay(display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    std::vector<std::string> windows;
    std::istringstream lines(ids);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            windows.push_back(line);
    return windows;
}

int WaitForWindowOfAnotherProcess(const std::string& display, const std::string& name, int notPid, int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // Looks before testing the deadline, so even a timeout of 0 searches once.
    do {
        std::istringstream ids(RunOnDisplay(display, {"xdotool", "search", "--onlyvisible", "--name", name}));
        for (std::string id; std::getline(ids, id);) {
            // A window without a known process gives no number; atoi then returns 0 and the window
            // is passed over.
            const int pid = std::atoi(RunOnDisplay(display, {"xdotool", "getwindowpid", id}).c_str());
            if (pid > 0 && pid != notPid)
                return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

std::string ExecutableOf(int pid)
{
    char path[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path);
    // readlink writes no terminating null, so the length it returns marks the end. A failure, such
    // as a process that has gone, gives an empty string.
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

namespace {

// The processes that run executable and have not ended (a zombie has: its exe link is gone).
std::vector<int> ProcessesOf(const std::string& executable)
{
    std::vector<int> found;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            // Names in /proc that aren't process numbers, such as "self", turn into 0 and are
            // skipped.
            const int pid = std::atoi(entry->d_name);
            if (pid > 0 && ExecutableOf(pid) == executable)
                found.push_back(pid);
        }
        closedir(proc);
    }
    return found;
}

} // namespace

namespace {

// Polls probe every 100 ms until it holds or seconds have passed; whether it held.
template <typename Probe> bool WaitUntil(int seconds, Probe probe)
{
    // The probe comes before the deadline test, so it runs at least once, and once more after the
    // last sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (probe())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A member of xdotool's --shell answer ("X=12").
int ShellValue(const std::string& answer, const std::string& key)
{
    // The added newline lets the first line match like the others, and the newline in the search
    // keeps a key from matching the tail of a longer one. In "WINDOW=1\nX=12", X is found at 9,
    // and 9 + 1 + 2 = 12 is where "12" starts. A missing key gives 0.
    const std::string text = "\n" + answer;
    const size_t at = text.find("\n" + key + "=");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size() + 2);
}

} // namespace

// True means that SIGTERM was enough within the time; if processes had to be killed, the result is
// false. executable is compared with the target of the /proc link, so it must be the full path
// with symbolic links resolved. The processes need not be children of this one.
bool EndProgramsOf(const std::string& executable, int timeoutSeconds)
{
    for (const int pid : ProcessesOf(executable))
        kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!ProcessesOf(executable).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<int> left = ProcessesOf(executable);
    for (const int pid : left)
        kill(pid, SIGKILL);
    return left.empty();
}

bool WaitForMaximised(const std::string& display, const std::string& window, SWindowGeometry& geometry,
                      int timeoutSeconds)
{
    const bool maximised = WaitUntil(timeoutSeconds, [&] {
        const std::string state = RunOnDisplay(display, {"xprop", "-id", window, "_NET_WM_STATE"});
        // Both directions are required, since a window can be maximised in one of them alone.
        return state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
    });
    if (!maximised)
        return false;
    bool ok = false;
    const std::string answer = RunOnDisplay(display, {"xdotool", "getwindowgeometry", "--shell", window}, &ok);
    geometry = {ShellValue(answer, "X"), ShellValue(answer, "Y"), ShellValue(answer, "WIDTH"),
                ShellValue(answer, "HEIGHT")};
    // X and Y may rightly be 0, so the size is what shows whether the answer could be read.
    return ok && geometry.width > 0 && geometry.height > 0;
}

void ClickAt(const std::string& display, int x, int y)
{
    // --sync waits until the pointer has moved, so the click that follows lands at the new place.
    RunOnDisplay(display, {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    RunOnDisplay(display, {"xdotool", "click", "1"});
}

bool PressKey(const std::string& display, const std::string& window, const std::string& key, int timeoutSeconds)
{
    RunOnDisplay(display, {"xdotool", "windowfocus", "--sync", window});
    const auto focused = [&] {
        std::string answer = RunOnDisplay(display, {"xdotool", "getwindowfocus"});
        while (!answer.empty() && answer.back() == '\n')
            answer.pop_back();
        // Ids are compared as text, so window must be in the decimal form xdotool prints, as
        // WaitForWindow returns it.
        return answer == window;
    };
    if (!WaitUntil(timeoutSeconds, focused))
        return false;
    bool ok = false;
    // The key goes to whichever window has the focus, which is why the focus is confirmed first.
    RunOnDisplay(display, {"xdotool", "key", key}, &ok);
    return ok;
}

// Sums proportional set size, where a page shared by two processes counts half in each, so shared
// memory isn't counted twice across the group. A ProgramProcess leads its own group, so its pid
// serves as pgid.
long long GroupPssKb(int pgid)
{
    long long total = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        // A process that ended since the directory was read gives -1 here and is skipped.
        if (pid <= 0 || getpgid(pid) != pgid)
            continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            // The colon keeps out longer names such as "Pss_Anon:". atoll skips the blanks before
            // the number and stops at " kB".
            if (line.rfind("Pss:", 0) == 0) {
                total += std::atoll(line.c_str() + 4);
                break;
            }
        }
    }
    closedir(proc);
    return total;
}
