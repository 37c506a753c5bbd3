#include "platform/windowmessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimerEvent>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent : QEvent
{
    MessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(kMessageEventType), message(message), wParam(wParam), lParam(lParam)
    {
    }
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class Dispatcher;

const QEvent::Type kWorkEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Work for the dispatcher's thread, sent by another thread that waits for it. The waiter learns whether
// the work ran, also when Qt drops the event because its dispatcher went first.
struct WorkEvent : QEvent
{
    WorkEvent(WindowHandle window, std::function<void(Dispatcher*)> work)
        : QEvent(kWorkEventType), window(window), work(std::move(work))
    {
    }
    ~WorkEvent() override
    {
        if (!answered)
            ran.set_value(false);
    }
    void Answer(bool value)
    {
        answered = true;
        ran.set_value(value);
    }
    WindowHandle window;
    std::function<void(Dispatcher*)> work; // refers to the waiter's work, valid until answered
    std::promise<bool> ran;
    bool answered = false;
};

bool IsRegistered(WindowHandle window);
void SeePostersWrites();

// Lives on the window's thread and turns Qt events into the receiver's messages and timers.
class Dispatcher : public QObject
{
public:
    explicit Dispatcher(MessageReceiver* receiver) : m_receiver(receiver) {}

    void Detach()
    {
        for (const auto& [id, qtTimer] : m_timers)
            killTimer(qtTimer);
        m_timers.clear();
        m_receiver = nullptr;
    }

    std::intptr_t Deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        return m_receiver ? m_receiver->OnWindowMessage(message, wParam, lParam) : 0;
    }

    bool StartTimer(unsigned id, unsigned milliseconds)
    {
        StopTimer(id);
        const int qtTimer = startTimer(static_cast<int>(milliseconds));
        if (qtTimer == 0)
            return false;
        m_timers[id] = qtTimer;
        return true;
    }

    bool StopTimer(unsigned id)
    {
        const auto it = m_timers.find(id);
        if (it == m_timers.end())
            return false;
        killTimer(it->second);
        m_timers.erase(it);
        return true;
    }

protected:
    bool event(QEvent* e) override
    {
        SeePostersWrites();
        if (e->type() == kWorkEventType) {
            auto* request = static_cast<WorkEvent*>(e);
            const bool registered = IsRegistered(request->window);
            if (registered)
                request->work(this);
            request->Answer(registered);
            return true;
        }
        if (e->type() != kMessageEventType)
            return QObject::event(e);
        const auto* message = static_cast<MessageEvent*>(e);
        Deliver(message->message, message->wParam, message->lParam);
        return true;
    }

    void timerEvent(QTimerEvent* e) override
    {
        for (const auto& [id, qtTimer] : m_timers) {
            if (qtTimer == e->timerId()) {
                if (m_receiver)
                    m_receiver->OnWindowTimer(id);
                return;
            }
        }
    }

private:
    MessageReceiver* m_receiver;
    std::map<unsigned, int> m_timers;
};

std::mutex g_registryMutex;
std::unordered_map<WindowHandle, Dispatcher*> g_registry;
std::atomic<WindowHandle> g_nextHandle{1};

Dispatcher* Find(WindowHandle window)
{
    const auto it = g_registry.find(window);
    return it == g_registry.end() ? nullptr : it->second;
}

// Messages and work are posted under the registry lock. Taking it before a posted event is looked at
// orders what the poster wrote before it (the event, a worker's results) before the handler in a way that
// the thread sanitizer sees; Qt's own hand-off of the event is invisible to it.
void SeePostersWrites()
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
}

bool IsRegistered(WindowHandle window)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    return Find(window) != nullptr;
}

// Runs work on the dispatcher's thread and waits for it; directly when that is the calling thread. From
// another thread the work is posted under the registry lock, as PostMessage posts, so that the dispatcher
// cannot be unregistered and freed between finding it and posting to it.
template <typename Work> bool RunOnWindowThread(WindowHandle window, Work work)
{
    std::future<bool> ran;
    Dispatcher* local = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        Dispatcher* dispatcher = Find(window);
        if (!dispatcher)
            return false;
        if (dispatcher->thread() == QThread::currentThread()) {
            local = dispatcher; // only this thread could free it, and it is busy here
        } else {
            auto* request = new WorkEvent(window, std::ref(work));
            ran = request->ran.get_future();
            QCoreApplication::postEvent(dispatcher, request);
        }
    }
    if (local) {
        work(local);
        return true;
    }
    return ran.get();
}

} // namespace

struct CMessageLoop::State
{
    std::unique_ptr<QCoreApplication> application;
};

CMessageLoop::CMessageLoop(int& argc, char** argv) : m_state(std::make_unique<State>())
{
    if (!QCoreApplication::instance())
        m_state->application = std::make_unique<QCoreApplication>(argc, argv);
}

CMessageLoop::~CMessageLoop() = default;

void PumpMessages(unsigned milliseconds)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(milliseconds));
}

WindowHandle RegisterWindow(MessageReceiver* receiver)
{
    auto* dispatcher = new Dispatcher(receiver);
    const WindowHandle handle = g_nextHandle++;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry[handle] = dispatcher;
    return handle;
}

void UnregisterWindow(WindowHandle window)
{
    Dispatcher* dispatcher = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        dispatcher = Find(window);
        g_registry.erase(window);
    }
    if (!dispatcher)
        return;
    dispatcher->Detach();
    // The receiver may be inside one of its own messages right now: free the dispatcher later.
    dispatcher->deleteLater();
}

bool IsWindow(WindowHandle window)
{
    return IsRegistered(window);
}

bool PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Posting under the lock keeps the dispatcher from being detached halfway through.
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Dispatcher* dispatcher = Find(window);
    if (!dispatcher)
        return false;
    QCoreApplication::postEvent(dispatcher, new MessageEvent(message, wParam, lParam));
    return true;
}

bool SendMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                 std::intptr_t* result)
{
    return RunOnWindowThread(window, [&](Dispatcher* dispatcher) {
        const std::intptr_t value = dispatcher->Deliver(message, wParam, lParam);
        if (result)
            *result = value;
    });
}

bool SetTimer(WindowHandle window, unsigned id, unsigned milliseconds)
{
    bool started = false;
    return RunOnWindowThread(window, [&](Dispatcher* d) { started = d->StartTimer(id, milliseconds); }) && started;
}

bool KillTimer(WindowHandle window, unsigned id)
{
    bool stopped = false;
    return RunOnWindowThread(window, [&](Dispatcher* d) { stopped = d->StopTimer(id); }) && stopped;
}

} // namespace platform
