#include "base/oplog.h"

#include "base/log.h"

#include <mutex>

namespace {

std::mutex g_writerMutex;
OpLogWriter g_writer; // guarded by g_writerMutex

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long DaysFromCivil(int year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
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
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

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
    const std::string line = LogLine(oneLine, when);
    const std::string fileName = OpLogFileName(when);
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
    const std::string prefix = kPrefix;
    const std::string suffix = kSuffix;
    // vlBrowser-YYYY-MM-DD.log
    if (fileName.size() != prefix.size() + 10 + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(prefix.size() + 10, suffix.size(), suffix) != 0)
        return false;
    const size_t at = prefix.size();
    int year = 0, month = 0, day = 0;
    if (!ReadDigits(fileName, at, 4, year) || fileName[at + 4] != '-' || !ReadDigits(fileName, at + 5, 2, month) ||
        fileName[at + 7] != '-' || !ReadDigits(fileName, at + 8, 2, day) || month < 1 || month > 12 || day < 1 ||
        day > 31)
        return false;
    std::tm local{};
    localtime_r(&now, &local);
    const long today = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return today - DaysFromCivil(year, month, day) >= keepDays;
}
