/*
 * Formats log lines and the names of day files, appends messages to the upgrade log and tells when
 * a day file is too old to keep. A message ends up in WriteLogMessageAt, which hands the finished
 * line to the appender when one is set and otherwise appends it to the file itself. The appender
 * is the only state shared between calls. File names carry local dates, and DayFileExpired counts
 * in local days too, so naming and expiry agree.
 */
#include "base/log.h"

#include "base/textconv.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long DaysFromCivil(int year, int month, int day)
{
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of a year. For 1970-01-01 year becomes 1969, era 4, yearOfEra 369, dayOfYear
    // 306 and dayOfEra 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds towards zero, so a negative year is first shifted to round down:
    // year -1 gives era -1, not 0.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153L * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Reads exactly count decimal digits at text[at...].
bool ReadDigits(const std::string& text, size_t at, size_t count, int& value)
{
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        // Text that ends too early gives false instead of a read past its end.
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::mutex g_appenderMutex;
LogAppender g_appender; // guarded by g_appenderMutex

} // namespace

std::string FormatLocalTime(std::time_t when, const char* pattern)
{
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[64];
    // strftime returns 0 when the result does not fit into the buffer, and the caller then gets an
    // empty string.
    const size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, length);
}

std::string ZoneOffset(std::time_t when)
{
    // Computed from the two calendars rather than with strftime's %z, which some C libraries fill with the
    // zone's name.
    std::tm local{};
    std::tm utc{};
    localtime_r(&when, &local);
    gmtime_r(&when, &utc);
    // Whole days are part of the minutes because the two dates can differ: 01:00 local against
    // 23:00 UTC of the day before gives 120, not -1320.
    const long localMinutes =
        (DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 24 + local.tm_hour) * 60 + local.tm_min;
    const long utcMinutes =
        (DaysFromCivil(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday) * 24 + utc.tm_hour) * 60 + utc.tm_min;
    const long offset = localMinutes - utcMinutes;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[8];
    // An offset of 330 minutes gives "+0530", one of -210 gives "-0330". The sign is split off
    // first, since / and % on a negative number would give negative parts.
    std::snprintf(text, sizeof text, "%c%02ld%02ld", offset < 0 ? '-' : '+', magnitude / 60 % 100, magnitude % 60);
    return text;
}

std::string LogLine(const std::wstring& message, std::time_t when)
{
    return FormatLocalTime(when, "%Y-%m-%d %H:%M:%S --> ") + AnsiFromWide(message) + "\n";
}

void WriteLogMessage(const std::wstring& directory, const std::wstring& message)
{
    WriteLogMessageAt(directory, message, std::time(nullptr));
}

void WriteLogMessageAt(const std::wstring& directory, const std::wstring& message, std::time_t when)
{
    // An empty directory means that nothing is logged. Any other must end in a separator, as the
    // file name is appended to it directly.
    if (directory.empty())
        return;
    const std::string fileName = AnsiFromWide(directory) + UpgradeLogFileName(when);
    const std::string line = LogLine(message, when);
    {
        // Held while the appender runs, so its calls do not overlap and it cannot be replaced in
        // the middle of one. The appender must not log through this function or call
        // SetLogAppender itself: the mutex is not recursive.
        std::lock_guard<std::mutex> lock(g_appenderMutex);
        if (g_appender) {
            g_appender(fileName, line);
            return;
        }
    }
    // Reached without an appender, with the lock already released. If the file cannot be opened,
    // the write does nothing and the message is dropped without an error.
    std::ofstream file(std::filesystem::u8path(fileName), std::ios::binary | std::ios::app);
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// An empty appender brings back direct writing to the file.
void SetLogAppender(LogAppender appender)
{
    std::lock_guard<std::mutex> lock(g_appenderMutex);
    g_appender = std::move(appender);
}

std::string UpgradeLogFileName(std::time_t when)
{
    return FormatLocalTime(when, "_log_%Y-%m-%d.txt");
}

// A name that does not have exactly this form gives false, so an unrelated file in the same folder
// does not count as expired.
bool DayFileExpired(const std::string& fileName, const std::string& prefix, const std::string& suffix, std::time_t now,
                    int keepDays)
{
    // <prefix>YYYY-MM-DD<suffix>
    if (fileName.size() != prefix.size() + 10 + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(prefix.size() + 10, suffix.size(), suffix) != 0)
        return false;
    // The length has been checked, so the fixed positions at + 4 and at + 7 lie inside the name.
    const size_t at = prefix.size();
    int year = 0, month = 0, day = 0;
    if (!ReadDigits(fileName, at, 4, year) || fileName[at + 4] != '-' || !ReadDigits(fileName, at + 5, 2, month) ||
        fileName[at + 7] != '-' || !ReadDigits(fileName, at + 8, 2, day) || month < 1 || month > 12 || day < 1 ||
        day > 31)
        return false;
    std::tm local{};
    localtime_r(&now, &local);
    const long today = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // With keepDays 3, the files of today and the two days before give 0, 1 and 2 and are kept; 3
    // is the first to expire. A date in the future gives a negative number and is kept.
    return today - DaysFromCivil(year, month, day) >= keepDays;
}

bool UpgradeLogFileExpired(const std::string& fileName, std::time_t now, int keepDays)
{
    return DayFileExpired(fileName, "_log_", ".txt", now, keepDays);
}
