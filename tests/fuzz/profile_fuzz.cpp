// The ini reader and writer on any file: reading never fails, and writing one key keeps every other line
// of the file as it was and reads back as the value written.
// Input: value written 0x1E file content. The input's length picks the section and key.
#include "base/fileutil.h"
#include "base/textconv.h"
#include "platform/profile.h"
#include "tests/fuzz/fuzzsupport.h"

#include <string>
#include <vector>

namespace {

struct SPlace
{
    const wchar_t* section;
    const wchar_t* key;
    const char* utf8Section;
    const char* utf8Key;
};

const SPlace kPlaces[] = {
    {L"CFG", L"debug", "CFG", "debug"},
    {L"MAIN", L"ccip", "MAIN", "ccip"},
    {L"main", L"LocalPort", "main", "LocalPort"},
    {L"用户", L"名字", "用户", "名字"},
};

const std::string kByteOrderMark = "\xEF\xBB\xBF";

// Takes a byte-order mark off the front of the bytes and says whether one was there: the writer keeps it as
// the file's start, before the first line.
bool TakeByteOrderMark(std::string& bytes)
{
    if (bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) != 0)
        return false;
    bytes.erase(0, kByteOrderMark.size());
    return true;
}

// The file's lines as bytes: cut at "\n", one "\r" before it dropped, no piece after a final "\n".
std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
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

std::wstring Without(std::wstring text, const std::wstring& unwanted)
{
    std::wstring kept;
    for (wchar_t c : text)
        if (unwanted.find(c) == std::wstring::npos)
            kept += c;
    return kept;
}

std::wstring Trimmed(const std::wstring& text)
{
    const std::size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The written lines are the old ones with the key's line replaced, or with it (and perhaps its section
// line before it, at the end) added.
bool KeepsOtherLines(const std::vector<std::string>& before, std::vector<std::string> after, const std::string& keyLine,
                     const std::string& sectionLine)
{
    if (after.size() == before.size()) {
        std::size_t changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                changed += after[i] == keyLine ? 1 : 2;
        return changed <= 1;
    }
    if (after.size() == before.size() + 2 && after.back() == keyLine && after[after.size() - 2] == sectionLine) {
        after.resize(after.size() - 2);
        return after == before;
    }
    if (after.size() != before.size() + 1)
        return false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] != keyLine)
            continue;
        std::vector<std::string> rest = after;
        rest.erase(rest.begin() + static_cast<long>(i));
        if (rest == before)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzScratch scratch;
    const std::vector<std::string> input = SplitInput(data, size, 2);
    const SPlace& place = kPlaces[size % (sizeof kPlaces / sizeof kPlaces[0])];
    const std::string path = scratch.File("fuzz.ini");
    const std::wstring widePath = WideFromUtf8(path);
    Require(WriteWholeFile(path, input[1]), "the scratch file can be written");

    platform::ReadProfileString(widePath, place.section, place.key, L"default");

    const std::wstring value = WideFromUtf8(input[0]);
    Require(platform::WriteProfileString(widePath, place.section, place.key, value), "the ini file is written");
    std::string written = FileBytes(path);
    std::string original = input[1];
    Require(TakeByteOrderMark(original) == TakeByteOrderMark(written), "a byte-order mark is kept, none added");

    const std::wstring cleanValue = Without(value, L"\r\n");
    const std::string keyLine = std::string(place.utf8Key) + "=" + Utf8FromWide(cleanValue);
    const std::string sectionLine = std::string("[") + place.utf8Section + "]";
    Require(KeepsOtherLines(Lines(original), Lines(written), keyLine, sectionLine),
            "writing a key keeps every other line of the file");

    std::wstring expected = Trimmed(cleanValue);
    if (expected.size() >= 2 && expected.front() == L'"' && expected.back() == L'"')
        expected = expected.substr(1, expected.size() - 2);
    expected = expected.substr(0, 519);
    Require(platform::ReadProfileString(widePath, place.section, place.key, L"default") == expected,
            "a written key reads back as its value");
    return 0;
}
