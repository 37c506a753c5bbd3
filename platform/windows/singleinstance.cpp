#include "platform/singleinstance.h"

#include "base/textconv.h"
#include "platform/windows/winfiles.h"

#include <cstdint>
#include <sstream>

// The Windows form: the lock is a byte range of the lock file (LockFileEx), which Windows lets go when the
// holder ends however it ends; the holder listens on a named pipe that only this user may open, named after
// the lock file. The members hold handles: Windows handles carry 32 significant bits.
namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

const char kLockName[] = "vlBrowser.lock";
// A later start asks with kFrontRequest, or with kMessageRequest followed by its message and "\n"; the
// holder answers kForward or kEnding.
const char kFrontRequest = 'F';
const char kMessageRequest = 'M';
const char kForward = 'F';
const char kEnding = 'E';
constexpr std::chrono::milliseconds kRetryStep{10};

HANDLE AsHandle(int value)
{
    return LongToHandle(value);
}

DWORD MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

// The pipe's name: one per lock file and user, as a Unix socket beside the lock would be.
std::wstring PipeName(const std::string& lockPath)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : lockPath) {
        hash ^= (c == '\\' ? '/' : c >= 'A' && c <= 'Z' ? c + 32 : c);
        hash *= 1099511628211ull;
    }
    std::wostringstream name;
    name << L"\\\\.\\pipe\\vlBrowser-" << std::hex << hash;
    return name.str();
}

// Reads or writes size bytes on an overlapped handle, waiting at most until the deadline (or, with stop, until
// stop is set); false when it did not complete.
bool Transfer(HANDLE handle, char* data, DWORD size, bool write, Clock::time_point deadline, HANDLE stop = nullptr)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return false;
    DWORD done = 0;
    BOOL ok = write ? WriteFile(handle, data, size, nullptr, &overlapped)
                    : ReadFile(handle, data, size, nullptr, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        HANDLE waits[2] = {overlapped.hEvent, stop};
        const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, MillisecondsUntil(deadline));
        if (woke != WAIT_OBJECT_0) {
            CancelIoEx(handle, &overlapped);
            GetOverlappedResult(handle, &overlapped, &done, TRUE);
            CloseHandle(overlapped.hEvent);
            return false;
        }
        ok = TRUE;
    }
    ok = ok && GetOverlappedResult(handle, &overlapped, &done, FALSE) && done == size;
    CloseHandle(overlapped.hEvent);
    return ok;
}

// The message of a kMessageRequest up to its "\n"; false when it is longer than the bound or does not end
// by the deadline.
bool ReadMessage(HANDLE pipe, Clock::time_point deadline, std::string& message)
{
    message.clear();
    for (char c = 0; message.size() <= CSingleInstance::kMaxMessage;) {
        if (!Transfer(pipe, &c, 1, false, deadline))
            return false;
        if (c == '\n')
            return true;
        message += c;
    }
    return false;
}

// The lock file, opened only when it is a plain file with no other name: a link or a folder put in its place
// would let a second copy run on the same data.
HANDLE OpenLockFile(const std::string& path, std::string& problem)
{
    const std::wstring wide = win::WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        problem = "it is a symbolic link";
        return INVALID_HANDLE_VALUE;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        problem = "it is a folder";
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    win::OwnerOnlyAttributes(), OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = "it cannot be opened: error " + std::to_string(GetLastError());
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        problem = "it cannot be looked at: error " + std::to_string(GetLastError());
    else if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        problem = "it is no plain file";
    else if (info.nNumberOfLinks != 1)
        problem = "it has another name (a hard link)";
    if (problem.empty())
        return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

// Takes the lock without waiting; false with held set when another handle has it.
bool TryLock(HANDLE file, bool& held)
{
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
    held = GetLastError() == ERROR_LOCK_VIOLATION;
    return false;
}

// A new instance of the pipe that only this user may open; the first one fails when another process has it.
HANDLE NewPipeInstance(const std::wstring& name, bool first)
{
    return CreateNamedPipeW(name.c_str(),
                            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, win::OwnerOnlyAttributes());
}

} // namespace

CSingleInstance::CSingleInstance(const std::string& folder)
    : m_strLockPath(folder + kLockName), m_strSocketPath(Utf8FromWide(PipeName(folder + kLockName)))
{
}

CSingleInstance::~CSingleInstance()
{
    Release();
}

CSingleInstance::EOutcome CSingleInstance::Acquire(std::function<bool()> onSecondStart,
                                                   std::chrono::milliseconds endingBound)
{
    if (m_lockFd >= 0)
        return EOutcome::Holder;
    const HANDLE file = OpenLockFile(m_strLockPath, m_strProblem);
    if (file == INVALID_HANDLE_VALUE)
        return EOutcome::Unusable;
    const Clock::time_point deadline = Clock::now() + endingBound;
    for (;;) {
        bool held = false;
        if (TryLock(file, held))
            break;
        if (!held) {
            m_strProblem = "it cannot be locked: error " + std::to_string(GetLastError());
            CloseHandle(file);
            return EOutcome::Unusable;
        }
        int connection = -1;
        const EAnswer answer = AskHolder(deadline, connection);
        if (answer == EAnswer::Forward || answer == EAnswer::TimedOut) {
            CloseHandle(file);
            return answer == EAnswer::Forward ? EOutcome::BroughtForward : EOutcome::NotReached;
        }
        if (answer == EAnswer::Ending) {
            // The holder closes its end once the lock has gone (or Windows does, when it ends).
            char none = 0;
            Transfer(AsHandle(connection), &none, 1, false, deadline);
            const bool letGo = GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_PIPE_NOT_CONNECTED;
            CloseHandle(AsHandle(connection));
            if (!letGo) {
                CloseHandle(file);
                return EOutcome::StillEnding;
            }
            continue;
        }
        if (Clock::now() >= deadline) {
            CloseHandle(file);
            return EOutcome::NotReached;
        }
        Sleep(static_cast<DWORD>(kRetryStep.count()));
    }
    m_lockFd = HandleToLong(file);
    m_onSecondStart = std::move(onSecondStart);

    const HANDLE pipe = NewPipeInstance(WideFromUtf8(m_strSocketPath), true);
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (pipe == INVALID_HANDLE_VALUE || !stop) {
        // Later starts still end (they see the lock); they only cannot bring this copy to the front.
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
        if (stop)
            CloseHandle(stop);
        return EOutcome::Holder;
    }
    m_listenFd = HandleToLong(pipe);
    m_stopPipe[0] = HandleToLong(stop);
    m_listener = std::thread([this]() { Listen(); });
    return EOutcome::Holder;
}

CSingleInstance::EAnswer CSingleInstance::AskHolder(Clock::time_point deadline, int& connection) const
{
    const std::wstring name = WideFromUtf8(m_strSocketPath);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        // Every instance busy with another start: wait for the next one.
        if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), MillisecondsUntil(deadline) + 1))
            return GetLastError() == ERROR_SEM_TIMEOUT ? EAnswer::TimedOut : EAnswer::Gone;
    }
    std::string request = m_strMessage.empty() ? std::string(1, kFrontRequest) : kMessageRequest + m_strMessage + "\n";
    if (!Transfer(pipe, request.data(), static_cast<DWORD>(request.size()), true, deadline)) {
        CloseHandle(pipe);
        return EAnswer::Gone;
    }
    char answer = 0;
    if (!Transfer(pipe, &answer, 1, false, deadline)) {
        const DWORD error = GetLastError();
        CloseHandle(pipe);
        // A holder that read the request and closed without an answer comes forward.
        if (error == ERROR_BROKEN_PIPE)
            return EAnswer::Forward;
        return Clock::now() >= deadline ? EAnswer::TimedOut : EAnswer::Gone;
    }
    if (answer == kEnding) {
        connection = HandleToLong(pipe);
        return EAnswer::Ending;
    }
    CloseHandle(pipe);
    return EAnswer::Forward;
}

void CSingleInstance::Listen()
{
    const std::wstring name = WideFromUtf8(m_strSocketPath);
    const HANDLE stop = AsHandle(m_stopPipe[0]);
    for (;;) {
        const HANDLE pipe = AsHandle(m_listenFd);
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool connected = ConnectNamedPipe(pipe, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected && GetLastError() == ERROR_IO_PENDING) {
            HANDLE waits[2] = {overlapped.hEvent, stop};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &overlapped);
                DWORD ignored = 0;
                GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
                CloseHandle(overlapped.hEvent);
                return;
            }
            DWORD ignored = 0;
            connected = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE);
        }
        CloseHandle(overlapped.hEvent);
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
            return;
        // Only this user can open the pipe (its access list).
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
        char request = 0;
        std::string message;
        bool keep = false;
        if (connected && Transfer(pipe, &request, 1, false, deadline, stop) &&
            (request == kFrontRequest || (request == kMessageRequest && ReadMessage(pipe, deadline, message)))) {
            if (!message.empty() && m_onMessage)
                m_onMessage(message);
            const bool goesOn = !m_onSecondStart || m_onSecondStart();
            char answer = goesOn ? kForward : kEnding;
            keep = Transfer(pipe, &answer, 1, true, deadline, stop) && !goesOn;
        }
        // An instance that told a start of the end stays open until the lock has gone; a new one listens.
        if (keep) {
            m_waitingStarts.push_back(m_listenFd);
        } else {
            FlushFileBuffers(pipe);
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
        }
        const HANDLE next = NewPipeInstance(name, false);
        m_listenFd = next == INVALID_HANDLE_VALUE ? -1 : HandleToLong(next);
        if (m_listenFd < 0)
            return;
    }
}

void CSingleInstance::SetMessageForHolder(const std::string& message)
{
    m_strMessage = message.size() <= kMaxMessage && message.find('\n') == std::string::npos ? message : "";
}

void CSingleInstance::SetOnMessage(std::function<void(const std::string&)> onMessage)
{
    m_onMessage = std::move(onMessage);
}

void CSingleInstance::Release()
{
    if (m_lockFd < 0)
        return;
    if (m_listener.joinable()) {
        SetEvent(AsHandle(m_stopPipe[0]));
        m_listener.join();
    }
    // The pipe goes while the lock is still held, so that it is never a later holder's pipe that goes.
    if (m_listenFd >= 0) {
        CloseHandle(AsHandle(m_listenFd));
        m_listenFd = -1;
    }
    if (m_stopPipe[0] >= 0) {
        CloseHandle(AsHandle(m_stopPipe[0]));
        m_stopPipe[0] = -1;
    }
    // Closing the file lets go of the lock; only then are the waiting starts told, by the end of their pipes.
    CloseHandle(AsHandle(m_lockFd));
    m_lockFd = -1;
    for (const int pipe : m_waitingStarts)
        CloseHandle(AsHandle(pipe));
    m_waitingStarts.clear();
}

bool WaitUntilOneCopyLockFree(const std::string& folder, std::chrono::milliseconds bound)
{
    const std::wstring path = win::WidePath(folder + kLockName);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return true;
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    // Windows tells no one when a lock goes: it is looked at again every few milliseconds until the bound.
    const Clock::time_point deadline = Clock::now() + bound;
    bool free = false;
    for (;;) {
        bool held = false;
        if (TryLock(file, held)) {
            OVERLAPPED at{};
            UnlockFileEx(file, 0, 1, 0, &at);
            free = true;
            break;
        }
        if (!held) {
            free = true;
            break;
        }
        if (Clock::now() >= deadline)
            break;
        Sleep(static_cast<DWORD>(kRetryStep.count()));
    }
    CloseHandle(file);
    return free;
}

} // namespace platform
