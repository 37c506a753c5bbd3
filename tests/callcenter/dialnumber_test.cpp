// Numbers of tel:, callto: and sip: URLs that other programs ask the program to dial.

#include "callcenter/dialnumber.h"

#include <gtest/gtest.h>

namespace {

// A leading plus survives, while spaces, brackets and hyphens are dropped. Percent-escapes are
// decoded first: %20 and %2D in +86%20138%2D0013%208000 become a space and a hyphen and then
// vanish, which leaves +8613800138000. What follows a semicolon or an @ is cut off.
TEST(DialNumber, TelCalltoAndSipUrlsGiveDigitsWithOneLeadingPlusAndAnythingElseIsRefused)
{
    const struct
    {
        const char* url;
        bool valid;
        const char* number;
    } rows[] = {
        {"tel:13800138000", true, "13800138000"},
        {"TEL:+86 (138) 0013-8000", true, "+8613800138000"},
        {"tel:+86%20138%2D0013%208000", true, "+8613800138000"},
        {"tel:+1-201-555-0123;ext=1234", true, "+12015550123"},
        {"callto://+8613800138000", true, "+8613800138000"},
        {"callto:010-8888 6666", true, "01088886666"},
        {"sip:+8613800138000@pbx.example;user=phone", true, "+8613800138000"},
        {"Sip:[8001]@10.0.0.1", true, "8001"},
        {"tel:%2B8613800138000", true, "+8613800138000"},
        {"tel:", false, ""},
        {"tel:+", false, ""},
        {"tel:++8613800138000", false, ""},
        {"tel:138+0013", false, ""},
        {"tel:1380013800a", false, ""},
        {"tel:138.0013.8000", false, ""},
        {"sip:agent@pbx.example", false, ""},
        {"tel:138<script>", false, ""},
        {"qlt:callee=13800138000", false, ""},
        {"mailto:13800138000", false, ""},
        {"13800138000", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        // Starts non-empty so that a refused URL proves the function clears the number instead of
        // leaving the old one.
        std::string number = "old";
        EXPECT_EQ(row.valid, DialNumberFromUrl(row.url, number));
        EXPECT_EQ(row.number, number);
    }
    EXPECT_TRUE(IsExternalDialUrl("CallTo:123"));
    // The whole scheme has to match: telnet begins with the letters of tel but is another scheme.
    EXPECT_FALSE(IsExternalDialUrl("telnet:123"));
    EXPECT_FALSE(IsExternalDialUrl("--diagnose"));
}

} // namespace
