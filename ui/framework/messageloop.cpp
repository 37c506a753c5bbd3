#include "ui/framework/messageloop.h"

#include <QCoreApplication>

#include <atomic>

namespace {

std::atomic<bool> g_bEnding{false};

} // namespace

int RunMessageLoop()
{
    return QCoreApplication::exec();
}

void PostQuitMessage(int exitCode)
{
    DeclareEnding();
    // Queued, so that the handler that asks for the end still finishes first.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void DeclareEnding()
{
    g_bEnding = true;
}

bool IsEnding()
{
    return g_bEnding;
}
