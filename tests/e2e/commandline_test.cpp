// The program's command line and its start without a display: the real executable, run with an
// environment of the test's own.

#include "base/processstate.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Starts the real executable as a child process and checks what it prints and how it exits when
// asked for its version or help, or when it finds no usable display. RunProgram passes arguments
// and environment to the child, collects both output streams through pipes and returns them with
// the status, where -1 means that no exit code was obtained. The fixture supplies an environment
// that names no display, and the tests add variables to it.
struct SRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs vlBrowser with exactly this environment; gives up (status -1) after 60 s.
SRun RunProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)
{
    SRun run;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return run;
    std::vector<std::string> words = {std::string(VL_BIN_DIR) + "/vlBrowser"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> pairs;
    for (const auto& [name, value] : environment)
        pairs.push_back(name + "=" + value);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        // The pointers refer to the strings in words and pairs, which outlive them; execve needs a
        // null pointer at the end of both arrays.
        std::vector<char*> argv, envp;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& p : pairs)
            envp.push_back(p.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        // Reached when execve fails: 127 then becomes the status, which no test accepts. _exit
        // skips the exit handlers and buffers copied from the test process.
        _exit(127);
    }
    // The parent's copies of the write ends must go, or read would not report the end of the
    // output after the child has ended.
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        // The 60 s apply to each wait, so new output starts them afresh. Both streams are polled
        // together, so the child cannot block on one full pipe while the other is being read.
        if (poll(fds, 2, 60000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A finished stream has fd -1, which poll passes over. POLLHUP counts too: a closed
            // pipe with no data left may report nothing else, and read then returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    // Streams still open here mean that the wait was given up; without the kill, waitpid could
    // block for as long as the child runs.
    if (open > 0)
        kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    // An end by a signal keeps -1, so a crash cannot pass for an exit code.
    if (open == 0 && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

class CommandLine : public ::testing::Test
{
protected:
    // A session without any display.
    std::map<std::string, std::string> NoDisplay() const
    {
        return {{"HOME", m_home.Path()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    }

    TempDir m_home;
};

TEST_F(CommandLine, VersionAndHelpAnswerWithoutADisplayAndEnd)
{
    const struct
    {
        std::vector<std::string> arguments;
        std::string firstLine;
    } rows[] = {
        {{"--version"}, "vlBrowser " + g_version},
        {{"--help"}, "vlBrowser " + g_version + " - VelorQuillet浏览器"},
        {{"--unknown", "--version"}, "vlBrowser " + g_version}, // an unknown argument is passed over
        {{"--version", "--help"}, "vlBrowser " + g_version},    // the first one asked is answered
    };
    for (const auto& row : rows) {
        const SRun run = RunProgram(row.arguments, NoDisplay());
        EXPECT_EQ(run.status, 0) << row.arguments[0] << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), row.firstLine) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // No file is written by asking.
    EXPECT_EQ(RunProgram({"--help"}, NoDisplay()).status, 0);
    EXPECT_EQ(access(m_home.File("Documents").c_str(), F_OK), -1);
    EXPECT_EQ(access(m_home.File(".local").c_str(), F_OK), -1);
}

TEST_F(CommandLine, HelpSaysWhereSettingsDataAndLogsLive)
{
    std::map<std::string, std::string> environment = NoDisplay();
    environment["XDG_STATE_HOME"] = m_home.File("state");
    const SRun run = RunProgram({"--help"}, environment);
    ASSERT_EQ(run.status, 0);
    for (const std::string& part :
         {m_home.File("Documents/vlBrowser/app.ini"), std::string("/etc/vlbrowser/app.ini"),
          m_home.File("Documents/vlBrowser/"), m_home.File("state/vlBrowser/"), std::string("--version"),
          std::string("--diagnose [FILE]"), std::string("[LOCKED]"), std::string("update (auto, notify, off)"),
          std::string("proxy (system,"), std::string("tel:NUMBER")})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " missing in:\n" << run.out;
}

TEST_F(CommandLine, WithoutADisplayItSaysSoInOneLineAndEndsWithOne)
{
    const std::vector<std::vector<std::string>> argumentRows = {{}, {"--unknown"}, {"-version"}};
    for (const auto& arguments : argumentRows) {
        std::map<std::string, std::string> environment = NoDisplay();
        // Set but empty is no display either.
        environment["DISPLAY"] = "";
        const SRun run = RunProgram(arguments, environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Must come before the next check: on an empty text, find gives npos and size() - 1 wraps
        // round to the same value, so the two would compare equal.
        ASSERT_FALSE(run.err.empty());
        // Holds for exactly one line: "abc\n" has size 4 and its first newline at 3, while a
        // second line would put the first newline before the end.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
        // The word comes from Qt's own message about a platform plugin that could not be loaded,
        // which must not appear here.
        EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << run.err;
    }
}

// A display that is named but cannot be used ends the start the same way, instead of Qt's abort.
TEST_F(CommandLine, AnUnusableDisplayIsSaidInOneLineWithWhatToSetAndEndsWithOne)
{
    int number = 1990;
    // Finds a display number without a socket file: with X1990 and X1991 taken, the rows use
    // :1992.
    while (PathExists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    const std::string noServer = ":" + std::to_string(number);
    TempDir runtime;
    const struct
    {
        const char* row;
        std::map<std::string, std::string> environment;
        std::vector<std::string> said;
    } rows[] = {
        {"DISPLAY naming no server", {{"DISPLAY", noServer}}, {"\"" + noServer + "\"", "set DISPLAY"}},
        {"WAYLAND_DISPLAY alone",
         {{"WAYLAND_DISPLAY", "wayland-5"}, {"XDG_RUNTIME_DIR", runtime.Path()}},
         {"wayland", "DISPLAY is not set", "set DISPLAY"}},
        // Without its plugin here; where it is installed, no compositor answers in the empty runtime folder.
        {"QT_QPA_PLATFORM=wayland without a compositor or its plugin",
         {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", noServer}, {"XDG_RUNTIME_DIR", runtime.Path()}},
         {"wayland", "set QT_QPA_PLATFORM"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        std::map<std::string, std::string> environment = NoDisplay();
        // insert leaves existing keys alone, so a row can add variables but not replace HOME, PATH
        // or LANG.
        environment.insert(row.environment.begin(), row.environment.end());
        const SRun run = RunProgram({}, environment);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.rfind("vlBrowser: ", 0), 0u) << run.err;
        for (const std::string& words : row.said)
            EXPECT_NE(run.err.find(words), std::string::npos) << words << " missing in: " << run.err;
        EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << run.err;
    }
}

} // namespace
