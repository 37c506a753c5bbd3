#pragma once

#include "base/textutil.h"

#include <ctime>
#include <functional>
#include <string>

// The local time of when in a strftime pattern.
std::string FormatLocalTime(std::time_t when, const char* pattern);
// The offset of the local time zone from UTC at when, as "+0800" or "-0400".
std::string ZoneOffset(std::time_t when);
// One log line in the locale's encoding: "<date time> --> <message>\n".
std::string LogLine(const std::wstring& message, std::time_t when);

// Appends "<date time> --> <message>\n" to <directory>_log_<date>.txt; an empty directory or a file that
// cannot be opened makes it silently do nothing.
void WriteLogMessage(const std::wstring& directory, const std::wstring& message);
// The same with the time given: the file's date and the line's time both come from this one value.
void WriteLogMessageAt(const std::wstring& directory, const std::wstring& message, std::time_t when);

// Where the lines go once the program has started: given the file's path and one whole line (the platform's
// owner-only append). Until one is installed, and in programs that install none, the C library appends.
using LogAppender = std::function<bool(const std::string& path, const std::string& line)>;
void SetLogAppender(LogAppender appender);

// "_log_<local date>.txt".
std::string UpgradeLogFileName(std::time_t when);
// Whether fileName is <prefix>YYYY-MM-DD<suffix> of a day that lies keepDays or more days before the
// local day of now; other names never are.
bool DayFileExpired(const std::string& fileName, const std::string& prefix, const std::string& suffix, std::time_t now,
                    int keepDays);
// The same for the upgrade log's day files.
bool UpgradeLogFileExpired(const std::string& fileName, std::time_t now, int keepDays);

template <typename... Args>
void WriteLog(const std::wstring& directory, const std::wstring& format, const Args&... args)
{
    WriteLogMessage(directory, FormatPrintf(format, {PrintfArg(args)...}));
}
