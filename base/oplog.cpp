/*
 * Turns a message into one time-stamped line and passes it, with the name of its day's file, to
 * the installed writer. File name and line come from the same time value, so a line made around
 * midnight lands in the file of its own date.
 */
#include "base/oplog.h"

#include "base/log.h"
#include "base/textconv.h"

#include <mutex>

namespace {

std::mutex g_writerMutex;
OpLogWriter g_writer; // guarded by g_writerMutex

constexpr char kPrefix[] = "vlBrowser-";
constexpr char kSuffix[] = ".log";

} // namespace

void SetOpLogWriter(OpLogWriter writer)
{
    std::lock_guard<std::mutex> lock(g_writerMutex);
    g_writer = std::move(writer);
}

void OpLogMessage(const std::wstring& message)
{
    OpLogMessageAt(message, std::time(nullptr));
}

void OpLogMessageAt(const std::wstring& message, std::time_t when)
{
    std::wstring oneLine = message;
    for (wchar_t& c : oneLine)
        if (c == L'\n' || c == L'\r')
            c = L' ';
    // The zone offset makes the times of agents in several zones, and across a change of daylight saving
    // time, comparable.
    const std::string line =
        FormatLocalTime(when, "%Y-%m-%d %H:%M:%S ") + ZoneOffset(when) + " --> " + AnsiFromWide(oneLine) + "\n";
    const std::string fileName = OpLogFileName(when);
    // The line is finished before the lock is taken. The writer runs under it, so a writer that
    // logs through here would lock the same mutex twice and hang.
    std::lock_guard<std::mutex> lock(g_writerMutex);
    if (g_writer)
        g_writer(fileName, line);
}

std::string OpLogFileName(std::time_t when)
{
    return kPrefix + FormatLocalTime(when, "%Y-%m-%d") + kSuffix;
}

bool OpLogFileExpired(const std::string& fileName, std::time_t now, int keepDays)
{
    return DayFileExpired(fileName, kPrefix, kSuffix, now, keepDays);
}
