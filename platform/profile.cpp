/*
 * Reads and writes single values in ini files, loading the whole file on each call and keeping
 * nothing between calls. ReadLines splits the bytes into lines, and the callers then test each
 * line first as a section header and, inside the wanted section, as a key line. Lines stay bytes
 * and are turned into wide text only for comparing names and returning values. The writer replaces
 * or inserts one entry in that list and hands the joined text to WritePrivateFile.
 */
#include "platform/profile.h"

#include "base/fileutil.h"
#include "base/textconv.h"
#include "platform/filesystem.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {
namespace {

// One of these stands for a C buffer's terminating zero, so ReadProfileString cuts at 519.
constexpr size_t kReadBufferSize = 520;

// Strips blanks and tabs only. Text of nothing but blanks needs its own return, since substr from
// npos would throw. For "  a b " first is 2 and last is 4, so three characters from index 2
// remain: "a b".
std::wstring Trim(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

// The sizes are compared first because std::equal takes no end for b and would read past a shorter
// one. towlower follows the C locale in force, so letters beyond ASCII may match across case too.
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

const std::string kByteOrderMark = "\xEF\xBB\xBF";

// Every byte of the file, zero bytes included; false when it cannot be read.
bool ReadFileBytes(const std::wstring& path, std::string& bytes)
{
    const std::string name = Utf8FromWide(path);
    // On POSIX systems a folder can be opened for reading and only the read fails, so it is turned
    // away before the open.
    if (IsFolder(name))
        return false;
    std::ifstream file(std::filesystem::u8path(name), std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// The file's lines as they are stored, without their line ends and without a byte-order mark before the
// first (hadMark tells). Lines stay bytes, so that writing one key keeps every other line exactly, zero
// bytes and text that is not UTF-8 included.
std::vector<std::string> ReadLines(const std::wstring& path, bool& exists, bool* hadMark = nullptr)
{
    std::string bytes;
    exists = ReadFileBytes(path, bytes);
    // A file shorter than the mark compares unequal, so no size check is needed.
    const bool mark = bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
    if (mark)
        bytes.erase(0, kByteOrderMark.size());
    if (hadMark)
        *hadMark = mark;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line end runs to the end of the bytes. A final "\n" adds no empty
        // line: "a\nb\n" moves start to 2 and then to 4, which is the size, and gives two lines.
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Accepts text after the first "]" and ignores it: "[ Main ] x" gives "Main", and "[]" gives an
// empty name. The name is set only when the result is true.
bool IsSectionLine(const std::string& line, std::wstring& name)
{
    const std::wstring trimmed = Trim(WideFromUtf8(line));
    if (trimmed.size() < 2 || trimmed.front() != L'[')
        return false;
    const size_t close = trimmed.find(L']');
    if (close == std::wstring::npos)
        return false;
    name = Trim(trimmed.substr(1, close - 1));
    return true;
}

// Splits at the first "=", so "a=b=c" gives key "a" and value "b=c". A line such as "[a=b]" would
// pass as well, which is why callers ask IsSectionLine first.
bool IsKeyLine(const std::string& line, std::wstring& key, std::wstring& value)
{
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    key = Trim(WideFromUtf8(line.substr(0, equals)));
    value = Trim(WideFromUtf8(line.substr(equals + 1)));
    return true;
}

std::wstring Unquoted(const std::wstring& value)
{
    // The size check keeps a lone quote from counting as both ends. As the value was trimmed
    // before, blanks inside the quotes survive.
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
    for (const std::string& line : ReadLines(path, exists)) {
        std::wstring name, lineKey, value;
        if (IsSectionLine(line, name)) {
            // Set anew at each section line, so a section that appears twice is searched in both
            // places. The first matching key wins.
            inSection = SameName(name, section);
        } else if (inSection && IsKeyLine(line, lineKey, value) && SameName(lineKey, key)) {
            result = Unquoted(value);
            break;
        }
    }
    // The cut comes after the quotes are removed, so they do not count towards the limit.
    if (result.size() > kReadBufferSize - 1)
        result.resize(kReadBufferSize - 1);
    return result;
}

// Walks the lines in the same order and with the same tests as ReadProfileString, so true means
// that call finds a stored value and does not fall back to its default.
bool ProfileHasKey(const std::wstring& path, const std::wstring& section, const std::wstring& key)
{
    bool exists = false;
    bool inSection = false;
    for (const std::string& line : ReadLines(path, exists)) {
        std::wstring name, lineKey, value;
        if (IsSectionLine(line, name))
            inSection = SameName(name, section);
        else if (inSection && IsKeyLine(line, lineKey, value) && SameName(lineKey, key))
            return true;
    }
    return false;
}

std::string ProfileFileProblem(const std::wstring& path)
{
    if (path.empty())
        return std::string();
    const std::string name = Utf8FromWide(path);
    if (IsFolder(name))
        return "it is a folder";
    bool missing = false;
    const std::string error = ReadProblem(name, missing);
    // A missing file is no problem, because WriteProfileString creates it.
    if (missing)
        return std::string();
    if (!error.empty())
        return "it cannot be read: " + error;
    bool exists = false;
    for (const std::string& line : ReadLines(path, exists)) {
        std::wstring section;
        if (IsSectionLine(line, section))
            return std::string();
    }
    return "it holds no [section] line, so it is no settings file";
}

bool WriteProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value)
{
    const std::wstring cleanSection = WithoutLineBreaks(section);
    const std::wstring cleanKey = WithoutLineBreaks(key);
    const std::string newLine = Utf8FromWide(cleanKey + L"=" + WithoutLineBreaks(value));

    bool exists = false;
    bool hadMark = false;
    std::vector<std::string> lines = ReadLines(path, exists, &hadMark);
    bool inSection = false;
    bool written = false;
    // Blank lines do not move this on, so a new key lands before the gap that ends a section. With
    // "[A]", "x=1", "" and "[B]", it goes from 1 to 2 and stays there, and the key is inserted at
    // index 2. If the section appears twice, the last one gets the key.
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
            } else if (lines[i].find_first_not_of(" \t") != std::string::npos) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!written) {
        if (sectionEnd == std::wstring::npos) {
            lines.push_back(Utf8FromWide(L"[" + cleanSection + L"]"));
            lines.push_back(newLine);
        } else {
            lines.insert(lines.begin() + static_cast<long>(sectionEnd), newLine);
        }
    }
    std::string text = hadMark ? kByteOrderMark : std::string();
    // Each line gets "\r\n", so a file with "\n" line ends changes to "\r\n" at the first write.
    for (const std::string& line : lines)
        text += line + "\r\n";
    return WritePrivateFile(Utf8FromWide(path), text);
}

} // namespace platform
