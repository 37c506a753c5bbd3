#include "ui/framework/messageloop.h"

#include <QCoreApplication>

int RunMessageLoop()
{
    return QCoreApplication::exec();
}

void PostQuitMessage(int exitCode)
{
    // Queued, so that the handler that asks for the end still finishes first.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}
