/*
 * Starts programs detached by forking twice: the middle child opens a new session, forks the
 * program and exits at once, so waitpid returns quickly and the program is no child of the caller.
 * A pipe tells the outcome: a successful exec closes its write end with nothing sent, while a
 * failed one sends errno first.
 */
#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

bool StartProgram(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    // The intermediate child reports exec failures through a close-on-exec pipe, then the grandchild is
    // adopted by init once the intermediate child exits.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            char* const argv[] = {const_cast<char*>(utf8Path.c_str()), nullptr};
            execv(utf8Path.c_str(), argv);
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            // _exit skips the exit handlers and stdio buffers inherited from the parent, which
            // would otherwise run or be flushed twice.
            _exit(127);
        }
        if (grandchild < 0) {
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
        }
        _exit(0);
    }
    // The parent's own write end has to go first, or the read below would not reach end of file
    // and would block.
    close(report[1]);
    int status = 0;
    waitpid(child, &status, 0);
    int error = 0;
    const ssize_t n = read(report[0], &error, sizeof error);
    close(report[0]);
    // Zero bytes is end of file, meaning exec took place; a failure delivers the bytes of errno.
    return n == 0;
}

bool StartProgramWithOutput(const std::vector<std::string>& argv, const std::string& outputPath)
{
    if (argv.empty())
        return false;
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) {
        if (output >= 0)
            close(output);
        if (input >= 0)
            close(input);
        return false;
    }
    // execv takes non-const pointers, hence the copy. The pointers refer into these strings, so
    // the vector must stay unchanged until the fork; building it beforehand also keeps allocation
    // out of the child.
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // Reported through a close-on-exec pipe as StartProgram does; the child is adopted by init.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(output);
        close(input);
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (fork() == 0) {
            // The copies made by dup2 do not carry close-on-exec, so they stay open in the program
            // while the original descriptors close.
            dup2(input, STDIN_FILENO);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            execv(pointers[0], pointers.data());
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        _exit(0);
    }
    close(report[1]);
    close(output);
    close(input);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    int error = 0;
    const ssize_t n = read(report[0], &error, sizeof error);
    close(report[0]);
    // After a failed fork the pipe is also at end of file and n is 0, so child has to be checked
    // as well.
    return child > 0 && n == 0;
}

bool RunningAsRoot()
{
    return geteuid() == 0;
}

} // namespace platform
