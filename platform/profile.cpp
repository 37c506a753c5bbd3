#include "platform/profile.h"

#include "base/fileutil.h"
#include "base/textconv.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace platform {
namespace {

constexpr size_t kReadBufferSize = 520;

std::wstring Trim(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

bool SameName(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

std::wstring WithoutLineBreaks(std::wstring text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
               text.end());
    return text;
}

// The file's lines without their line ends.
std::vector<std::wstring> ReadLines(const std::wstring& path, bool& exists)
{
    std::string bytes;
    exists = ReadWholeFile(Utf8FromWide(path), bytes);
    std::vector<std::wstring> lines;
    if (!exists || bytes.empty())
        return lines;
    std::wstring text = WideFromUtf8(bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool IsSectionLine(const std::wstring& line, std::wstring& name)
{
    const std::wstring trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != L'[')
        return false;
    const size_t close = trimmed.find(L']');
    if (close == std::wstring::npos)
        return false;
    name = Trim(trimmed.substr(1, close - 1));
    return true;
}

bool IsKeyLine(const std::wstring& line, std::wstring& key, std::wstring& value)
{
    const size_t equals = line.find(L'=');
    if (equals == std::wstring::npos)
        return false;
    key = Trim(line.substr(0, equals));
    value = Trim(line.substr(equals + 1));
    return true;
}

std::wstring Unquoted(const std::wstring& value)
{
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::wstring ReadProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue)
{
    bool exists = false;
    std::wstring result = defaultValue;
    bool inSection = false;
    for (const std::wstring& line : ReadLines(path, exists)) {
        std::wstring name, lineKey, value;
        if (IsSectionLine(line, name)) {
            inSection = SameName(name, section);
        } else if (inSection && IsKeyLine(line, lineKey, value) && SameName(lineKey, key)) {
            result = Unquoted(value);
            break;
        }
    }
    if (result.size() > kReadBufferSize - 1)
        result.resize(kReadBufferSize - 1);
    return result;
}

bool WriteProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value)
{
    const std::wstring cleanSection = WithoutLineBreaks(section);
    const std::wstring cleanKey = WithoutLineBreaks(key);
    const std::wstring newLine = cleanKey + L"=" + WithoutLineBreaks(value);

    bool exists = false;
    std::vector<std::wstring> lines = ReadLines(path, exists);
    bool inSection = false;
    bool written = false;
    size_t sectionEnd = std::wstring::npos; // index after the last line of the wanted section
    for (size_t i = 0; i < lines.size() && !written; ++i) {
        std::wstring name, lineKey, lineValue;
        if (IsSectionLine(lines[i], name)) {
            inSection = SameName(name, cleanSection);
            if (inSection)
                sectionEnd = i + 1;
        } else if (inSection) {
            if (IsKeyLine(lines[i], lineKey, lineValue) && SameName(lineKey, cleanKey)) {
                lines[i] = newLine;
                written = true;
            } else if (!Trim(lines[i]).empty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!written) {
        if (sectionEnd == std::wstring::npos) {
            lines.push_back(L"[" + cleanSection + L"]");
            lines.push_back(newLine);
        } else {
            lines.insert(lines.begin() + static_cast<long>(sectionEnd), newLine);
        }
    }
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\r\n";
    return WriteWholeFile(Utf8FromWide(path), Utf8FromWide(text));
}

} // namespace platform
