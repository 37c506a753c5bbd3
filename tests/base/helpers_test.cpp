#include "base/fileutil.h"
#include "base/log.h"
#include "base/synccontainers.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "tests/support/peerprocess.h"
#include "tests/support/widetext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

using Pieces = std::vector<std::string>;

TEST(TextConversion, ChineseRoundTripsThroughUtf8)
{
    const std::string bytes = Utf8FromWide(L"你好");
    EXPECT_EQ(bytes, "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(WideFromUtf8(bytes), L"你好");
    EXPECT_EQ(Utf8FromWide(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

// A code point beyond U+FFFF is one wchar_t on Linux and a surrogate pair on Windows; either way it
// round-trips, and a surrogate without its partner becomes U+FFFD instead of bytes of its own.
TEST(TextConversion, CodePointsBeyondTheBasicPlane)
{
    EXPECT_EQ(WideFromUtf8("\xF0\x9F\x98\x80"), L"\U0001F600");
    EXPECT_EQ(WideFromUtf8(Utf8FromWide(L"a\U0001F600b")), L"a\U0001F600b");
    EXPECT_EQ(Utf8FromWide(L"\U0010FFFF"), "\xF4\x8F\xBF\xBF");
    std::wstring lone(1, static_cast<wchar_t>(0xD83D));
    EXPECT_EQ(Utf8FromWide(lone + L"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0xDE00))), "\xEF\xBF\xBD");
}

TEST(TextConversion, NullEmptyAndMalformedInput)
{
    EXPECT_EQ(Utf8FromWide(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(WideFromUtf8(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(AnsiFromWide(static_cast<const wchar_t*>(nullptr)), "");
    // Malformed UTF-8 becomes U+FFFD, one per bad byte, and decoding goes on.
    EXPECT_EQ(WideFromUtf8(std::string("a\xFF"
                                       "b")),
              L"a\uFFFDb");
    EXPECT_EQ(WideFromUtf8(std::string("\xE4\xBD")), L"\uFFFD\uFFFD");
    // AnsiFromUtf8 rejects malformed input as a whole.
    EXPECT_EQ(AnsiFromUtf8("\xE4\xBD\xA0"), "\xE4\xBD\xA0");
    EXPECT_EQ(AnsiFromUtf8(std::string("ok\xC0\xAF")), "");
    EXPECT_EQ(AnsiFromUtf8(""), "");
    // Conversions stop at the first zero unit.
    EXPECT_EQ(Utf8FromWide(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(WideFromUtf8(std::string("ab\0cd", 5)), L"ab");
}

TEST(FileHelpers, FileNameOfPath)
{
    EXPECT_EQ(FileNameOfPath(L"https://h/a/b/pkg.zip"), L"pkg.zip");
    EXPECT_EQ(FileNameOfPath(L"C:\\dir\\file.txt"), L"file.txt");
    EXPECT_EQ(FileNameOfPath(L"plain"), L"plain");
    EXPECT_EQ(FileNameOfPath(L"dir/"), L"");
    EXPECT_EQ(FileNameOfPath(static_cast<const wchar_t*>(nullptr)), L"");
}

TEST(FileHelpers, ReadAndWriteWholeFile)
{
    TempDir dir;
    const std::string path = dir.File("f.bin");
    std::string text = "untouched";
    EXPECT_FALSE(ReadWholeFile(dir.File("missing"), text));
    EXPECT_EQ(text, "untouched");

    ASSERT_TRUE(WriteWholeFile(path, "a much longer first content"));
    ASSERT_TRUE(WriteWholeFile(path, "short"));
    EXPECT_EQ(FileText(path), "short");
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "short");

    // Every byte is written; reading gives the text up to its first NUL.
    ASSERT_TRUE(WriteWholeFile(path, std::string("before\0after", 12)));
    EXPECT_EQ(FileText(path), std::string("before\0after", 12));
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "before");

    ASSERT_TRUE(WriteWholeFile(path, ""));
    text = "x";
    EXPECT_TRUE(ReadWholeFile(path, text));
    EXPECT_EQ(text, "");

    EXPECT_FALSE(WriteWholeFile(dir.File("no/such/dir"), "x"));
    // A full disk: a short text fails only when the close flushes it, a long one already while writing.
    EXPECT_FALSE(WriteWholeFile("/dev/full", "x"));
    EXPECT_FALSE(WriteWholeFile("/dev/full", std::string(1 << 20, 'x')));

    // A folder opens like a file but cannot be read: it is a file that cannot be opened, never an abort.
    text = "untouched";
    EXPECT_FALSE(ReadWholeFile(dir.Path(), text));
    EXPECT_EQ(text, "untouched");
}

// File names are UTF-8 everywhere inside: the file system shows exactly the name given, also where the C
// library's narrow names are in another encoding (Windows' ANSI code page), and the log finds its folder.
TEST(FileHelpers, Utf8NamesReachTheFileSystemUnchanged)
{
    TempDir dir;
    const std::string folder = dir.File("\u6d4f\u89c8\u5668");
    std::filesystem::create_directory(std::filesystem::u8path(folder));
    ASSERT_TRUE(WriteWholeFile(folder + "/\u6d4f\u89c8\u5668.txt", "text"));
    std::string text;
    EXPECT_TRUE(ReadWholeFile(folder + "/\u6d4f\u89c8\u5668.txt", text));
    EXPECT_EQ(text, "text");
    WriteLogMessageAt(WideFromUtf8(folder + "/"), L"line", 1714953599);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"_log_" + FormatLocalTime(1714953599, "%Y-%m-%d") + ".txt",
                                               "\u6d4f\u89c8\u5668.txt"}));
}

TEST(FileHelpers, ReadWholeFileReadsEveryByteOfLargeFiles)
{
    TempDir dir;
    const std::string path = dir.File("big.bin");
    for (const size_t size : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{3} * 1024 * 1024 + 7}) {
        std::string content(size, 'x');
        content.back() = 'z';
        ASSERT_TRUE(WriteWholeFile(path, content));
        std::string text;
        EXPECT_TRUE(ReadWholeFile(path, text));
        EXPECT_EQ(text.size(), size);
        EXPECT_EQ(text, content);
    }
}

TEST(SplitString, StopsAtTheFirstEmptyPiece)
{
    const struct
    {
        const char* name;
        std::string text;
        Pieces expected;
    } rows[] = {
        {"plain", "a,b,c", {"a", "b", "c"}},
        {"trailing separator", "a,b,", {"a", "b", ""}},
        {"double separator keeps the rest", "a,,b", {"a", ",b"}},
        {"leading separator", ",a", {",a"}},
        {"no separator", "abc", {"abc"}},
        {"empty text", "", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SplitString(",", row.text), row.expected) << row.name;
    EXPECT_EQ(SplitString("&&", "k=1&&v=2"), (Pieces{"k=1", "v=2"}));
}

TEST(SplitAll, KeepsEveryPiece)
{
    EXPECT_EQ(SplitAll("\t", ""), (Pieces{""}));
    EXPECT_EQ(SplitAll("\t", "a\t\tb\t"), (Pieces{"a", "", "b", ""}));
}

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce)
{
    const struct
    {
        std::string pattern, replacement, text, expected;
    } rows[] = {
        {"=", "%3D", "a=b=", "a%3Db%3D"},
        {"a", "aa", "aXa", "aaXaa"}, // a replacement holding the pattern does not loop
        {"", "x", "abc", "abc"},
        {"#", "{", "#url#", "{url{"},
    };
    for (const auto& row : rows) {
        std::string text = row.text;
        ReplaceAll(row.pattern, row.replacement, text);
        EXPECT_EQ(text, row.expected) << row.text;
    }
}

TEST(TextBetween, MarkersAndTrimming)
{
    EXPECT_EQ(TextBetween("<TellGUID> G1 </TellGUID>", "<TellGUID>", "</TellGUID>"), " G1 ");
    EXPECT_EQ(TextBetween("CREATE TABLE [accounts] ([uname]", "CREATE TABLE [", "]"), "accounts");
    EXPECT_EQ(TextBetween("a[b", "[", "]"), "b");   // no end marker: the rest
    EXPECT_EQ(TextBetween("ab]", "[", "]"), "");    // no start marker: nothing
    EXPECT_EQ(TextBetween("]x[y]", "[", "]"), "y"); // the end marker is searched after the start
    EXPECT_EQ(TrimSpace(" \t\r\n v a l \f\v"), "v a l");
    EXPECT_EQ(TrimSpace(" \t "), "");
}

TEST(FormatPrintf, WideTemplates)
{
    EXPECT_EQ(FormatPrintf(L"%d%%", {37}), L"37%");
    EXPECT_EQ(FormatPrintf(L"注册电话号码【%s-%s】超时", {L"801", L"8001"}), L"注册电话号码【801-8001】超时");
    EXPECT_EQ(FormatPrintf(L"path %s", {L"/tmp/100%"}), L"path /tmp/100%");
    EXPECT_EQ(FormatPrintf(L"missing %s", {}), L"missing ");
}

TEST(SyncContainers, ListAndMapRules)
{
    CSyncList<std::string> list;
    std::string value = "unchanged";
    EXPECT_FALSE(list.Pop(value));
    EXPECT_EQ(value, "unchanged");
    list.Push("b");
    list.Push("a", false);
    EXPECT_EQ(list.GetCount(), 2u);
    ASSERT_TRUE(list.Pop(value));
    EXPECT_EQ(value, "a");

    CSyncMap<std::string, int> map;
    map.Insert("k", 1);
    map.Insert("k", 2);
    ASSERT_NE(map.Find("k"), nullptr);
    EXPECT_EQ(*map.Find("k"), 1);
    EXPECT_EQ(map.Find("absent"), nullptr);
    map.Insert("a", 3);
    std::string order;
    map.ForEach([&](const std::string& key, int&) { order += key; });
    EXPECT_EQ(order, "ak");
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0u);
}

TEST(SyncContainers, ListCarriesValuesBetweenThreadsWithoutLoss)
{
    CSyncList<std::string> list;
    constexpr int kPerThread = 20000;
    std::thread a([&] {
        for (int i = 0; i < kPerThread; ++i)
            list.Push("a");
    });
    std::thread b([&] {
        for (int i = 0; i < kPerThread; ++i)
            list.Push("b");
    });
    size_t popped = 0;
    std::string value;
    while (popped < 2 * kPerThread)
        if (list.Pop(value))
            ++popped;
    a.join();
    b.join();
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(WriteLog, LineFormatFileNameAndAppend)
{
    TempDir dir;
    const std::wstring directory = W(dir.Path() + "/");
    std::tm day{};
    day.tm_year = 2024 - 1900, day.tm_mon = 4, day.tm_mday = 5, day.tm_hour = 23, day.tm_min = 59, day.tm_sec = 59;
    day.tm_isdst = -1;
    const std::time_t lastSecond = std::mktime(&day);

    WriteLogMessageAt(directory, L"正在启动升级程序", lastSecond);
    WriteLogMessageAt(directory, FormatPrintf(L"包-%s", {L"/d/100%s.zip"}), lastSecond);
    WriteLogMessageAt(directory, L"next day", lastSecond + 1);

    EXPECT_EQ(FileText(dir.File("_log_2024-05-05.txt")),
              "2024-05-05 23:59:59 --> 正在启动升级程序\n2024-05-05 23:59:59 --> 包-/d/100%s.zip\n");
    EXPECT_EQ(FileText(dir.File("_log_2024-05-06.txt")), "2024-05-06 00:00:00 --> next day\n");
}

// The names in a folder.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(WriteLog, EmptyOrUnwritableDirectoryWritesNothing)
{
    TempDir dir;
    // An empty directory names no folder: the file does not land in the working directory either.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    WriteLog(L"", L"nothing %d", 1);
    std::filesystem::current_path(previous);
    EXPECT_EQ(Entries(dir.Path()), Pieces{});
    const std::string locked = dir.File("locked");
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root, and Windows where the bits do not bind a folder, write there all the same.
    if (!WriteWholeFile(locked + "/probe", "")) {
        WriteLog(W(locked + "/"), L"denied");
        EXPECT_EQ(Entries(locked), Pieces{});
    }
    WriteLog(W(dir.File("missing-dir/")), L"no directory");
    EXPECT_FALSE(PathExists(dir.File("missing-dir")));
}

} // namespace
