// The operations log's lines, day files and their expiry.

#include "base/log.h"
#include "base/oplog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// 5 May 2024 14:03:07 in the local time zone.
std::time_t LocalTime(int year, int month, int day, int hour = 14, int minute = 3, int second = 7)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

struct SCaptured
{
    std::string fileName;
    std::string line;
};

// Installs a writer that keeps what it receives; removes it again at the end.
class OpLogCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetOpLogWriter([this](const std::string& fileName, const std::string& line) {
            m_captured.push_back({fileName, line});
        });
    }
    void TearDown() override { SetOpLogWriter(nullptr); }

    std::vector<SCaptured> m_captured;
};

TEST_F(OpLogCapture, LineHasTheLocalTimeWithItsZoneOffsetAndTheDayFile)
{
    OpLogMessageAt(L"vlBrowser 1.0.4.3 started", LocalTime(2024, 5, 5));
    OpLogMessageAt(L"登录 100%s", LocalTime(2024, 5, 5, 23, 59, 59));
    OpLogMessageAt(L"next day", LocalTime(2024, 5, 6, 0, 0, 0));
    ASSERT_EQ(m_captured.size(), 3u);
    const std::string offset = ZoneOffset(LocalTime(2024, 5, 5));
    EXPECT_TRUE(std::regex_match(offset, std::regex("[+-][0-9]{4}"))) << offset;
    EXPECT_EQ(m_captured[0].fileName, "vlBrowser-2024-05-05.log");
    EXPECT_EQ(m_captured[0].line, "2024-05-05 14:03:07 " + offset + " --> vlBrowser 1.0.4.3 started\n");
    EXPECT_EQ(m_captured[1].fileName, "vlBrowser-2024-05-05.log");
    EXPECT_EQ(m_captured[1].line, "2024-05-05 23:59:59 " + offset + " --> 登录 100%s\n");
    EXPECT_EQ(m_captured[2].fileName, "vlBrowser-2024-05-06.log");
}

TEST(MaskedNumber, KeepsTheLastFourDigitsOnly)
{
    const struct
    {
        const char* number;
        const char* masked;
    } rows[] = {{"13800138000", "*******8000"},           {"8001", "8001"},        {"801", "801"}, {"", ""},
                {"+86 25 1234 5678", "+** ** **** 5678"}, {"010-8888", "***-8888"}};
    for (const auto& row : rows)
        EXPECT_EQ(MaskedNumber(row.number), row.masked) << row.number;
}

TEST_F(OpLogCapture, FormatsLikeTheUpgradeLogAndKeepsEachMessageOnOneLine)
{
    OpLog(L"sign-in of %s/%s: %s (%d)", L"1001", L"agent01", L"refused: 密码错误", 3);
    // A text from outside with line breaks cannot start a line of its own.
    OpLog(L"refused: %s", L"bad\r\n2024-05-05 14:03:07 --> forged\nline");
    ASSERT_EQ(m_captured.size(), 2u);
    const std::string& first = m_captured[0].line;
    EXPECT_EQ(first.substr(first.find(" --> ")), " --> sign-in of 1001/agent01: refused: 密码错误 (3)\n");
    const std::string& second = m_captured[1].line;
    EXPECT_EQ(second.substr(second.find(" --> ") + 5), "refused: bad  2024-05-05 14:03:07 --> forged line\n");
}

TEST_F(OpLogCapture, LinesOfConcurrentCallersArriveWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                OpLog(L"thread %d line %d", t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(m_captured.size(), 800u);
    for (const SCaptured& entry : m_captured) {
        EXPECT_EQ(entry.line.find('\n'), entry.line.size() - 1) << entry.line;
        EXPECT_NE(entry.line.find(" --> thread "), std::string::npos) << entry.line;
    }
}

TEST_F(OpLogCapture, AWriterTakenAwayReceivesNothingMore)
{
    OpLog(L"heard %d", 1);
    SetOpLogWriter(nullptr);
    OpLog(L"nobody listens %d", 2); // with no writer installed the line goes nowhere, and nothing fails
    ASSERT_EQ(m_captured.size(), 1u);
    EXPECT_NE(m_captured[0].line.find(" --> heard 1\n"), std::string::npos) << m_captured[0].line;
}

TEST(OpLogFileExpired, KeepsFourteenDaysTodayIncludedAndOnlyItsOwnFiles)
{
    const std::time_t now = LocalTime(2024, 5, 20, 0, 0, 1);
    const struct
    {
        const char* name;
        bool expired;
    } rows[] = {
        {"vlBrowser-2024-05-20.log", false}, // today
        {"vlBrowser-2024-05-07.log", false}, // 13 days before: the 14th day kept
        {"vlBrowser-2024-05-06.log", true},  // 14 days before
        {"vlBrowser-2023-12-31.log", true},  // across a year
        {"vlBrowser-2024-05-21.log", false}, // a clock set back: never removed for being new
        {"_log_2024-01-01.txt", false},      // the upgrade log's files are not ours to remove
        {"vlBrowser-2024-01-01.log.bak", false},
        {"vlBrowser-2024-1-01.log", false},
        {"vlBrowser-2024-13-01.log", false},
        {"vlBrowser-abcd-01-01.log", false},
        {"notes.txt", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OpLogFileExpired(row.name, now), row.expired) << row.name;
    // Across the end of February in a leap year: 1 March less 14 days is 16 February.
    EXPECT_FALSE(OpLogFileExpired("vlBrowser-2024-02-17.log", LocalTime(2024, 3, 1)));
    EXPECT_TRUE(OpLogFileExpired("vlBrowser-2024-02-16.log", LocalTime(2024, 3, 1)));
}

} // namespace
