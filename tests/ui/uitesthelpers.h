#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>

// Runs action on the first visible top-level window named className (its CWndBaseEx class name) as soon
// as it appears; meant for windows that the test then runs modally. Gives up after 10 seconds.
void WhenWindowAppears(const QString& className, std::function<void(QWidget*)> action);

// The entries of the skin archive compiled into the program.
std::map<QString, QByteArray> PackedSkinEntries();
// A zip archive (deflate) of the given entries.
QByteArray MakeZip(const std::map<QString, QByteArray>& entries);

// Processes events until done() holds or 10 seconds have passed; returns done().
bool WaitFor(const std::function<bool()>& done);

// Puts the packed skin back after a test swapped it.
struct PackedSkinGuard
{
    ~PackedSkinGuard();
};
