#pragma once

#include "base/textutil.h"

#include <ctime>
#include <string>

// The local time of when in a strftime pattern.
std::string FormatLocalTime(std::time_t when, const char* pattern);
// One log line in the locale's encoding: "<date time> --> <message>\n".
std::string LogLine(const std::wstring& message, std::time_t when);

// Appends "<date time> --> <message>\n" to <directory>_log_<date>.txt; an empty directory or a file that
// cannot be opened makes it silently do nothing.
void WriteLogMessage(const std::wstring& directory, const std::wstring& message);
// The same with the time given: the file's date and the line's time both come from this one value.
void WriteLogMessageAt(const std::wstring& directory, const std::wstring& message, std::time_t when);

template <typename... Args>
void WriteLog(const std::wstring& directory, const std::wstring& format, const Args&... args)
{
    WriteLogMessage(directory, FormatPrintf(format, {PrintfArg(args)...}));
}
