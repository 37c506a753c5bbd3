/*
 * Checks reading and writing of INI-style files, comparing the bytes on disk after a write as well
 * as the values read back, and then the form and uniqueness of generated GUIDs. The profile tests
 * share a fixture that gives each of them a temporary folder and one file path in it. That path is
 * kept in two forms, because the profile functions take wide strings while the file helpers take
 * narrow ones.
 */
#include "base/fileutil.h"
#include "base/textconv.h"
#include "platform/guid.h"
#include "platform/profile.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {

using platform::ReadProfileString;
using platform::WriteProfileString;

class Profile : public ::testing::Test
{
protected:
    // Must stay ahead of the two paths: members are initialised in the order they are declared,
    // and both are derived from this folder.
    TempDir m_dir;
    std::string m_file = m_dir.File("agent01.ini");
    std::wstring m_path = WideFromUtf8(m_file);
};

TEST_F(Profile, WritesCreateFileAndSectionAndReadBack)
{
    EXPECT_EQ(ReadProfileString(m_path, L"MAIN", L"ccip", L"none"), L"none");
    ASSERT_TRUE(WriteProfileString(m_path, L"MAIN", L"ccip", L"10.1.2.3"));
    ASSERT_TRUE(WriteProfileString(m_path, L"MAIN", L"localip", L"10.1.2.20:8080"));
    ASSERT_TRUE(WriteProfileString(m_path, L"OTHER", L"ccip", L"x"));
    // Section and key match whatever their case, so this replaces the first ccip where it stands.
    // The line takes the new spelling CCIP, the header stays MAIN, and the ccip under OTHER is
    // untouched.
    ASSERT_TRUE(WriteProfileString(m_path, L"main", L"CCIP", L"10.9.9.9"));
    EXPECT_EQ(FileText(m_file), "[MAIN]\r\nCCIP=10.9.9.9\r\nlocalip=10.1.2.20:8080\r\n[OTHER]\r\nccip=x\r\n");
    EXPECT_EQ(ReadProfileString(m_path, L"Main", L"LocalIP", L""), L"10.1.2.20:8080");
    EXPECT_EQ(ReadProfileString(m_path, L"OTHER", L"ccip", L""), L"x");
}

TEST_F(Profile, ReadsBothLineEndsBlanksQuotesAndKeepsOtherContent)
{
    // Mixes LF and CRLF, and the last line has no line end at all.
    WriteWholeFile(m_file, "; comment\n[CFG]\r\n debug = 1 \nname=\"quoted value\"\n\n[MAIN]\nfenji=801");
    EXPECT_EQ(ReadProfileString(m_path, L"CFG", L"debug", L""), L"1");
    EXPECT_EQ(ReadProfileString(m_path, L"CFG", L"name", L""), L"quoted value");
    EXPECT_EQ(ReadProfileString(m_path, L"MAIN", L"fenji", L""), L"801");

    ASSERT_TRUE(WriteProfileString(m_path, L"CFG", L"cloud_host", L"127.0.0.1:9443"));
    ASSERT_TRUE(WriteProfileString(m_path, L"MAIN", L"telnum", L"8001"));
    // A write turns every line end into CRLF but keeps the blanks around debug and the quotes that
    // reading strips. The new cloud_host goes right after the last key of CFG, ahead of the blank
    // line before MAIN.
    EXPECT_EQ(FileText(m_file), "; comment\r\n[CFG]\r\n debug = 1 \r\nname=\"quoted value\"\r\n"
                                "cloud_host=127.0.0.1:9443\r\n\r\n[MAIN]\r\nfenji=801\r\ntelnum=8001\r\n");
}

TEST_F(Profile, WritingAKeyKeepsEveryOtherByteOfTheFile)
{
    struct Row
    {
        const char* name;
        std::string before;
        std::string after;
    };
    // The length is given because a string built from "\0" alone would end at the zero and be
    // empty.
    const std::string zero("\0", 1);
    // Each row gets telnum=8001 written under MAIN. Only the third already has that key, so there
    // the old line goes, zero byte included; the others gain a line at the end of the section.
    const Row rows[] = {
        {"zero byte in a comment", "; a" + zero + "b\r\n[CFG]\r\ndebug=0\r\n[MAIN]\r\nccip=10.1.2.3\r\n",
         "; a" + zero + "b\r\n[CFG]\r\ndebug=0\r\n[MAIN]\r\nccip=10.1.2.3\r\ntelnum=8001\r\n"},
        {"zero byte in another key's value", "[MAIN]\r\nccip=1" + zero + "2\r\nfenji=7\r\n",
         "[MAIN]\r\nccip=1" + zero + "2\r\nfenji=7\r\ntelnum=8001\r\n"},
        {"zero byte in the key's own line", "[MAIN]\r\ntelnum=1" + zero + "\r\n[NEXT]\r\nk=v\r\n",
         "[MAIN]\r\ntelnum=8001\r\n[NEXT]\r\nk=v\r\n"},
        {"bytes that are not UTF-8", "[MAIN]\r\nname=\xff\xfe\xe5\r\n",
         "[MAIN]\r\nname=\xff\xfe\xe5\r\ntelnum=8001\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteWholeFile(m_file, row.before));
        ASSERT_TRUE(WriteProfileString(m_path, L"MAIN", L"telnum", L"8001"));
        std::string bytes;
        // Binary mode keeps the line ends as they are stored, so the comparison covers every byte.
        std::ifstream file(m_file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, row.after);
    }
    // What stands after a zero byte is still read.
    ASSERT_TRUE(WriteWholeFile(m_file, "; a" + zero + "b\r\n[CFG]\r\ndebug=1\r\n"));
    EXPECT_EQ(ReadProfileString(m_path, L"CFG", L"debug", L""), L"1");
}

TEST_F(Profile, ALineBreakInAValueCannotPlantAnotherKey)
{
    // The breaks are dropped and the pieces joined, so the whole text stays on the one ccip line
    // and reads back as a single value.
    ASSERT_TRUE(WriteProfileString(m_path, L"MAIN", L"ccip", L"1.2.3.4\r\nlocalip=evil.example\n[CFG]\ndebug=1"));
    EXPECT_EQ(ReadProfileString(m_path, L"MAIN", L"localip", L"absent"), L"absent");
    EXPECT_EQ(ReadProfileString(m_path, L"CFG", L"debug", L"absent"), L"absent");
    EXPECT_EQ(ReadProfileString(m_path, L"MAIN", L"ccip", L""), L"1.2.3.4localip=evil.example[CFG]debug=1");
    // Section and key names lose their line breaks too: the pair is found again as MAIN and key.
    ASSERT_TRUE(WriteProfileString(m_path, L"MA\nIN", L"k\ney", L"v"));
    EXPECT_EQ(ReadProfileString(m_path, L"MAIN", L"key", L""), L"v");
}

TEST_F(Profile, ValuesAreCutToTheReadBufferOf520Characters)
{
    const struct
    {
        size_t length;
        // A buffer of 520 has room for 519 characters and a closing zero: 519 comes back whole,
        // 520 loses one. The test character takes three bytes in UTF-8, so the limit counts
        // characters, not bytes.
        size_t expected;
    } rows[] = {{518, 518}, {519, 519}, {520, 519}, {2000, 519}};
    for (const auto& row : rows) {
        ASSERT_TRUE(WriteProfileString(m_path, L"MAIN", L"long", std::wstring(row.length, L'字')));
        EXPECT_EQ(ReadProfileString(m_path, L"MAIN", L"long", L"").size(), row.expected) << row.length;
    }
    // The default is cut in the same way as a stored value.
    EXPECT_EQ(ReadProfileString(m_path, L"MAIN", L"missing", std::wstring(600, L'x')).size(), 519u);
}

TEST_F(Profile, WriteFailsWhenTheFileCannotBeWritten)
{
    EXPECT_FALSE(WriteProfileString(m_path + L"/missing-dir/x.ini", L"MAIN", L"k", L"v"));
    EXPECT_FALSE(WriteProfileString(L"", L"MAIN", L"k", L"v"));
}

TEST(Guid, ThirtyTwoUpperCaseHexDigitsAndNeverTheSameTwice)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string text;
        ASSERT_TRUE(platform::NewGuid(text));
        ASSERT_EQ(text.size(), 32u);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
        seen.insert(text);
    }
    // A set drops duplicates, so 1000 entries after 1000 inserts mean that no two were equal.
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace
