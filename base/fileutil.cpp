#include "base/fileutil.h"

#include "base/textconv.h"

#include <cstdio>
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
    FILE* file = std::fopen(AnsiFromUtf8(utf8Path).c_str(), "rb");
    if (!file)
        return false;
    // Read until the end instead of trusting the size the end position reports: a folder opens as a file
    // here, reports a huge size and then fails its first read, and a file may grow or shrink meanwhile.
    std::string bytes;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        bytes.append(chunk.data(), got);
        if (got < chunk.size())
            break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;
    text.assign(bytes.c_str()); // up to the first zero byte
    return true;
}

bool WriteWholeFile(const std::string& utf8Path, const std::string& text)
{
    FILE* file = std::fopen(AnsiFromUtf8(utf8Path).c_str(), "wb");
    if (!file)
        return false;
    // A full disk shows in the write, or only when the buffer is flushed at the close.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}
