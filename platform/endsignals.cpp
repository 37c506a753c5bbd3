#include "platform/endsignals.h"

#include "platform/threads.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Written by the destructor: no signal has the number 0.
constexpr unsigned char kStopByte = 0;

// The self-pipe: the handler only writes the signal's number, which is all a handler may safely do.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[sizeof(kEndSignals) / sizeof(kEndSignals[0])];

void OnEndSignal(int number)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a signal to handle; one more changes nothing.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

CEndSignalWatcher::CEndSignalWatcher(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The thread first: without it a signal would only fill the pipe, and the signals keep their handling.
    if (!StartThread(m_thread, [this] { Run(); })) {
        close(g_pipe[0]);
        close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof(kEndSignals) / sizeof(kEndSignals[0]); ++i)
        sigaction(kEndSignals[i], &action, &g_previous[i]);
}

CEndSignalWatcher::~CEndSignalWatcher()
{
    if (!m_thread.joinable())
        return;
    for (size_t i = 0; i < sizeof(kEndSignals) / sizeof(kEndSignals[0]); ++i)
        sigaction(kEndSignals[i], &g_previous[i], nullptr);
    const unsigned char stop = kStopByte;
    while (write(g_pipe[1], &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN))
        std::this_thread::yield(); // a full pipe is being emptied by the thread
    m_thread.join();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CEndSignalWatcher::Run()
{
    for (;;) {
        pollfd readable{g_pipe[0], POLLIN, 0};
        if (poll(&readable, 1, -1) < 0 && errno != EINTR)
            return;
        unsigned char byte = 0;
        while (read(g_pipe[0], &byte, 1) == 1) {
            if (byte == kStopByte)
                return;
            m_onSignal(byte);
        }
    }
}

} // namespace platform
