/*
 * Starts other programs without waiting for them. StartProgram runs a program with no arguments
 * and shares no handles; StartProgramWithOutput passes arguments, sends both output streams to one
 * file and gives the program an empty input. Both hand Windows a single command line, for which
 * Quoted prepares the arguments.
 */
#include "platform/process.h"

#include "base/textconv.h"
#include "platform/windows/winfiles.h"

namespace platform {

bool StartProgram(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    const std::wstring path = win::WidePath(utf8Path);
    // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
    // changed.
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Its own process group, no handles of ours: the program outlives this one and is not waited for.
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process))
        return false;
    // Closing these handles does not end the program; it only gives up our hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

namespace {

// One argument as CommandLineToArgvW and the C library read it back.
std::wstring Quoted(const std::wstring& argument)
{
    // Backslashes alone need no quoting, as they are special only before a quote. An empty
    // argument does need it, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote, so one backslash
        // and a quote become three backslashes and a quote. Before other characters they stay as
        // they are.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

} // namespace

bool StartProgramWithOutput(const std::vector<std::string>& argv, const std::string& outputPath)
{
    if (argv.empty())
        return false;
    // Handles are inherited only if marked so here and if CreateProcessW is also called with TRUE.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE output = CreateFileW(win::WidePath(outputPath).c_str(), GENERIC_WRITE | FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // Reading from NUL reports the end of input at once, so the program does not wait for a
    // keyboard.
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring commandLine;
    for (const std::string& argument : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(WideFromUtf8(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    // Nothing is started unless both files opened. Our copies are closed below in either case,
    // while the started program keeps its own.
    const bool started = output != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE &&
                         CreateProcessW(win::WidePath(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process);
    if (started) {
        // A program of the machine beneath wine comes back without handles.
        if (process.hThread)
            CloseHandle(process.hThread);
        if (process.hProcess)
            CloseHandle(process.hProcess);
    }
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    return started;
}

bool RunningAsRoot()
{
    // Chromium's sandbox runs under every Windows account, an administrator's included.
    return false;
}

} // namespace platform
