#include "base/fileutil.h"

#include "base/textconv.h"

#include <filesystem>
#include <fstream>
#include <vector>

std::wstring FileNameOfPath(const wchar_t* path)
{
    return path ? FileNameOfPath(std::wstring(path)) : std::wstring();
}

std::wstring FileNameOfPath(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool ReadWholeFile(const std::string& utf8Path, std::string& text)
{
    // The path as UTF-8 whatever the narrow encoding (the ANSI code page on Windows) is.
    std::ifstream file(std::filesystem::u8path(AnsiFromUtf8(utf8Path)), std::ios::binary);
    if (!file)
        return false;
    // Read until the end instead of trusting the size the end position reports: a folder opens as a file
    // here, reports a huge size and then fails its first read, and a file may grow or shrink meanwhile.
    std::string bytes;
    std::vector<char> chunk(64 * 1024);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        bytes.append(chunk.data(), static_cast<size_t>(file.gcount()));
    }
    if (file.bad())
        return false;
    text.assign(bytes.c_str()); // up to the first zero byte
    return true;
}

bool WriteWholeFile(const std::string& utf8Path, const std::string& text)
{
    std::ofstream file(std::filesystem::u8path(AnsiFromUtf8(utf8Path)), std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    // A full disk shows in the write, or only when the buffer is flushed at the close.
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    return !file.fail();
}
