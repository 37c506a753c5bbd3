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
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::vector<char> buffer(size > 0 ? size + 1 : 1, '\0');
    const size_t got = size > 0 ? std::fread(buffer.data(), 1, static_cast<size_t>(size), file) : 0;
    buffer[got] = '\0'; // a file that shrank meanwhile yields what was read
    const bool failed = size < 0 || std::ferror(file);
    std::fclose(file);
    if (failed)
        return false;
    text.assign(buffer.data());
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
