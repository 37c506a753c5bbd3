#pragma once

#include "base/textutil.h"

#include <ctime>
#include <functional>
#include <string>

// The operations log: what an administrator reads when an agent calls for help. One file a day, the upgrade
// log's line format with the zone offset added ("<date time> +0800 --> <message>\n"); it holds start and
// version, the cloud host, the version check's outcome, every sign-in and its road, the back-office sign-in,
// the line registration (the line's number masked), each dial (the callee masked, record id and call GUID
// as they are), call start and end, the record report, and the browser engine's failures. A message never
// carries a password, a digest or a cookie value: callers pass names, hosts and outcomes only.
//
// Lines are formatted here; the writer that puts them into files (the platform's owner-only files) is
// installed once at start-up. Until then, and in programs that install none, nothing is written.

// Receives the day file's name (OpLogFileName) and one whole line.
using OpLogWriter = std::function<void(const std::string& fileName, const std::string& line)>;
void SetOpLogWriter(OpLogWriter writer);

// Safe from any thread; lines of concurrent callers never mix. Line breaks inside the message become
// spaces, so a text from outside (a server's message, a user name) cannot forge a line of its own.
void OpLogMessage(const std::wstring& message);
void OpLogMessageAt(const std::wstring& message, std::time_t when);

template <typename... Args> void OpLog(const std::wstring& format, const Args&... args)
{
    OpLogMessage(FormatPrintf(format, {PrintfArg(args)...}));
}

// Day files are kept for this many days, today included.
constexpr int kOpLogKeepDays = 14;

// "vlBrowser-<local date>.log".
std::string OpLogFileName(std::time_t when);
// Whether fileName is a day file of the operations log whose day lies keepDays or more days before the
// local day of now. Other names (the upgrade log's files among them) are never expired.
bool OpLogFileExpired(const std::string& fileName, std::time_t now, int keepDays = kOpLogKeepDays);
