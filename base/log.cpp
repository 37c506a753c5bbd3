#include "base/log.h"

#include "base/textconv.h"

#include <filesystem>
#include <fstream>

std::string FormatLocalTime(std::time_t when, const char* pattern)
{
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, length);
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
    if (directory.empty())
        return;
    const std::string fileName = AnsiFromWide(directory) + FormatLocalTime(when, "_log_%Y-%m-%d.txt");
    const std::string line = LogLine(message, when);
    std::ofstream file(std::filesystem::u8path(fileName), std::ios::binary | std::ios::app);
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
}
