/*
 * Checks which datagram a dial URL turns into and which record id the link keeps. A DialRow gives
 * the agent's setup, the URL and the exact message expected; Check dials the URL through the
 * attached link and compares what the peer recorded. A marker dial follows, so a row that must
 * send nothing is proved by the marker coming first rather than by waiting. Separate tests cover
 * the repeated-dial window, the desk-phone settings and a dial with no link, and a table checks
 * IsValidIPv4.
 */
#include "callcenter/dialrequest.h"

#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "callcenter/agentphones.h"
#include "platform/profile.h"
#include "tests/callcenter/linktesting.h"

#include <gtest/gtest.h>

namespace {

// kMarker below is built from this string as the program starts, so this must stay above it: such
// globals in one source file are initialised in the order they stand.
const std::string kPhone = "02512345678";
const std::string kMarkerUrl = "qlt:callee=MARKER";
const std::string kMarker = "<MsgType>8061</MsgType><TelNum>" + kPhone + "</TelNum><CallerNo>" + kPhone +
                            "</CallerNo><CalleeNo>MARKER</CalleeNo>";

// The tests dial the same marker URL again and again: no repeated-dial window unless a test sets one.
timing::SPeriods NoRepeatedDialWindow()
{
    timing::SPeriods periods;
    periods.repeatedDialWindow = timing::Milliseconds(0);
    return periods;
}

struct DialRow
{
    const char* name;
    std::string company;
    std::string fenji;
    std::string url;
    std::string message; // empty: nothing is sent
    std::string recId;   // the stored record id afterwards ("OLD" is the one before)
};

// The link is declared last, so it is built after the peer and the timings and destroyed before
// them.
class DialRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Ready());
        g_strDataDir = WideFromUtf8(m_dataDir.Path() + "/");
    }
    void TearDown() override { g_strDataDir.clear(); }

    // Dials url, then a marker; the first datagram the server sees after that is url's (or the marker).
    void Check(const DialRow& row)
    {
        SCOPED_TRACE(row.name);
        SessionInfo.companyid = row.company;
        SetAgentPhones(kPhone, row.fenji);
        // A known id shows whether the dial stored one: a refused URL leaves OLD, while a sent one
        // without rec-id leaves an empty id.
        m_link->link.NoteDial("OLD");
        const size_t before = m_server.texts.size();
        DialFromUrl(row.url);
        // Has to be read before the marker is dialled, since the marker has no rec-id and empties
        // the stored one.
        EXPECT_EQ(m_link->link.RecId(), row.recId);
        // kMarker assumes these values; a row's extension or company 1002 would change the numbers
        // in it.
        SessionInfo.companyid = "1001";
        SetAgentPhones(kPhone, "");
        DialFromUrl(kMarkerUrl);
        // With 4 texts before, a silent row waits for 5 and finds the marker at index 4; a sending
        // row waits for 6, with its message at 4 and the marker at 5. An unwanted extra datagram
        // would stand in the marker's place.
        const size_t expected = before + (row.message.empty() ? 1 : 2);
        ASSERT_TRUE(m_server.WaitForRecords(expected));
        if (!row.message.empty()) {
            EXPECT_EQ(m_server.texts[before], row.message);
        }
        EXPECT_EQ(m_server.texts[expected - 1], kMarker) << "exactly one datagram per dial";
    }

    TempDir m_dataDir;
    CallCenterServer m_server;
    timing::CTestTimings m_timings{NoRepeatedDialWindow()};
    std::unique_ptr<TestLink> m_link = std::make_unique<TestLink>();
};

// Texts are compared whole, so the order of the tags matters too. The caller differs from the line
// at company 1002, where +8625 goes in front of the number as it stands: 02512345678 becomes
// +862502512345678 and 8001 becomes +86258001.
std::string Ordinary(const std::string& line, const std::string& caller, const std::string& callee,
                     const std::string& tail)
{
    return "<MsgType>8061</MsgType><TelNum>" + line + "</TelNum><CallerNo>" + caller + "</CallerNo><CalleeNo>" +
           callee + "</CalleeNo>" + tail;
}

std::string FixedCaller(const std::string& callee, const std::string& juxiang, const std::string& tail)
{
    return "<MsgType>8061</MsgType><TelNum>" + kPhone + "</TelNum><CallerNo>20220816001</CallerNo><CalleeNo>" + callee +
           "</CalleeNo><CallJuXiang>" + juxiang + "</CallJuXiang>" + tail;
}

// The callee sits inside the SHREF address here and TelNum comes after it, unlike in the 8061
// forms. Rows without an app.ini expect the default credentials.
std::string DeskPhone(const std::string& credentials, const std::string& ip, const std::string& callee,
                      const std::string& tail)
{
    return "<MsgType>8045</MsgType><SHREF>http://" + credentials + "@" + ip + "/servlet?key=number=" + callee +
           "</SHREF><TelNum>" + kPhone + "</TelNum>" + tail;
}

TEST_F(DialRequestTest, DialFormsFollowTheRequestAndTheAgent)
{
    // The tag is spelled TellGuid in what a dial sends, while the texts the link receives use
    // TellGUID.
    const std::string guid = "<TellGuid>G1</TellGuid>";
    const std::string full = "qlt:callee=13800000000&rec-id=R1&tell_guid=G1&juxiang=0";
    const DialRow rows[] = {
        {"company 1002 calls from +8625 and the desk phone", "1002", "", full,
         Ordinary(kPhone, "+8625" + kPhone, "13800000000", guid), "R1"},
        {"another company calls from the desk phone", "1001", "", full, Ordinary(kPhone, kPhone, "13800000000", guid),
         "R1"},
        {"an extension replaces the desk phone", "1001", "8001", full, Ordinary("8001", "8001", "13800000000", guid),
         "R1"},
        {"an extension at company 1002", "1002", "8001", full, Ordinary("8001", "+86258001", "13800000000", guid),
         "R1"},
        {"juxiang 2 gives the fixed-caller form", "1002", "", "qlt:callee=139&juxiang=2&tell_guid=G1&rec-id=R2",
         FixedCaller("139", "2", guid), "R2"},
        {"juxiang keeps its text as written", "1001", "", "qlt:callee=139&juxiang= +3", FixedCaller("139", " +3", ""),
         ""},
        {"a valid ip gives 8045 even with juxiang 2", "1001", "",
         "qlt:callee=139&juxiang=2&ip=192.168.1.20&tell_guid=G1", DeskPhone("admin:pelto", "192.168.1.20", "139", guid),
         ""},
        {"an ip with a leading zero gives 8061", "1001", "", "qlt:callee=139&ip=192.168.01.20",
         Ordinary(kPhone, kPhone, "139", ""), ""},
        {"an ip part above 255 gives 8061", "1001", "", "qlt:callee=139&ip=192.168.1.256",
         Ordinary(kPhone, kPhone, "139", ""), ""},
        {"an ip of three parts gives 8061", "1001", "", "qlt:callee=139&ip=192.168.1",
         Ordinary(kPhone, kPhone, "139", ""), ""},
        {"an ip with trailing text gives 8061", "1001", "", "qlt:callee=139&ip=192.168.1.20x",
         Ordinary(kPhone, kPhone, "139", ""), ""},
        {"without tell_guid the message ends with CalleeNo", "1001", "", "qlt:callee=139&rec-id=R3",
         Ordinary(kPhone, kPhone, "139", ""), "R3"},
        {"no callee sends nothing and keeps the record id", "1001", "", "qlt:rec-id=R4&tell_guid=G", "", "OLD"},
        {"an empty URL sends nothing", "1001", "", "", "", "OLD"},
        {"a piece without = sets its key to the whole piece", "1001", "", "qlt:callee=139&rec-idR9",
         Ordinary(kPhone, kPhone, "139", ""), "rec-idR9"},
        {"a later piece overwrites an earlier one", "1001", "", "qlt:callee=1&rec-id=A&callee=2&rec-id=B",
         Ordinary(kPhone, kPhone, "2", ""), "B"},
        {"an empty piece stops the split: the rest is one piece", "1001", "", "qlt:callee=139&&rec-id=R5&tell_guid=G5",
         Ordinary(kPhone, kPhone, "139", "<TellGuid>R5&tell_guid=G5</TellGuid>"), "R5&tell_guid=G5"},
        {"any piece holding the letters ip sets ip", "1001", "", "qlt:callee=139&zip=10.0.0.9",
         DeskPhone("admin:pelto", "10.0.0.9", "139", ""), ""},
        {"percent-escapes reach the message unchanged", "1001", "", "qlt:callee=%2B86%20139&rec-id=a%26b",
         Ordinary(kPhone, kPhone, "%2B86%20139", ""), "a%26b"},
        {"the scheme's two slashes stay in the first piece", "1001", "", "qlt://callee=703&tell_guid=S1",
         Ordinary(kPhone, kPhone, "703", "<TellGuid>S1</TellGuid>"), ""},
        {"spaces of a number go in as they are", "1001", "", "qlt:callee=138 0000 1234&rec-id=r x",
         Ordinary(kPhone, kPhone, "138 0000 1234", ""), "r x"},
        {"an empty callee goes in as it is", "1001", "", "qlt:callee=&rec-id=R6", Ordinary(kPhone, kPhone, "", ""),
         "R6"},
        {"a callee holding < sends nothing", "1001", "", "qlt:callee=139</CalleeNo><MsgType>8001&rec-id=R7", "", "OLD"},
        {"a tell_guid holding > sends nothing", "1001", "", "qlt:callee=139&tell_guid=x>y&rec-id=R8", "", "OLD"},
        {"a juxiang holding markup sends nothing", "1001", "", "qlt:callee=139&juxiang=2<b>", "", "OLD"},
    };
    for (const DialRow& row : rows)
        Check(row);
}

TEST_F(DialRequestTest, TheSameUrlAgainWithinTheWindowIsADoubleClickAndSendsNothing)
{
    timing::SPeriods periods;
    // An hour is far longer than the test runs, so the window does not run out between the two
    // clicks on a slow machine.
    periods.repeatedDialWindow = std::chrono::hours(1);
    timing::CTestTimings timings(periods);
    SessionInfo.companyid = "1001";
    SetAgentPhones(kPhone, "");
    const std::string url = "qlt:callee=139&rec-id=R1&tell_guid=G1";
    const size_t before = m_server.texts.size();
    DialFromUrl(url);
    m_link->link.NoteDial("OLD");
    DialFromUrl(url);
    EXPECT_EQ(m_link->link.RecId(), "OLD") << "the second click stored its record id";
    // Another call in between: the same link dials again.
    DialFromUrl("qlt:callee=140&rec-id=R2");
    DialFromUrl(url);
    EXPECT_EQ(m_link->link.RecId(), "R1");
    DialFromUrl(kMarkerUrl);
    ASSERT_TRUE(m_server.WaitForRecords(before + 4));
    // If the second click had been sent, its text would stand second here, in place of the one for
    // 140.
    const std::vector<std::string> sent(m_server.texts.begin() + long(before), m_server.texts.end());
    EXPECT_EQ(sent, (std::vector<std::string>{Ordinary(kPhone, kPhone, "139", "<TellGuid>G1</TellGuid>"),
                                              Ordinary(kPhone, kPhone, "140", ""),
                                              Ordinary(kPhone, kPhone, "139", "<TellGuid>G1</TellGuid>"), kMarker}));
}

TEST_F(DialRequestTest, DeskPhoneCredentialsComeFromTheSettings)
{
    const std::wstring appIni = g_strDataDir + L"app.ini";
    // The braces show that a setting goes into the message as plain text and is not read as a
    // format placeholder.
    ASSERT_TRUE(platform::WriteProfileString(appIni, L"CFG", L"deskphone_user", L"ops{0}"));
    ASSERT_TRUE(platform::WriteProfileString(appIni, L"CFG", L"deskphone_password", L"s3cret}"));
    Check({"configured user and password, braces included", "1001", "", "qlt:callee=139&ip=10.1.2.3",
           DeskPhone("ops{0}:s3cret}", "10.1.2.3", "139", ""), ""});
}

TEST_F(DialRequestTest, NoAttachedLinkSendsNothing)
{
    m_link->link.Detach();
    DialFromUrl("qlt:callee=139&rec-id=R1");
    EXPECT_EQ(m_link->link.RecId(), "");
    // A dial made without a link is not kept for the next one: Check expects the 140 message as
    // the first new text, where a late 139 would otherwise stand.
    m_link = std::make_unique<TestLink>();
    Check(
        {"the next dial is the first datagram", "1001", "", "qlt:callee=140", Ordinary(kPhone, kPhone, "140", ""), ""});
}

TEST(IsValidIPv4, AcceptsOnlyFourPlainNumbersUpTo255)
{
    const struct
    {
        const char* text;
        bool valid;
    } rows[] = {
        {"0.0.0.0", true},         {"255.255.255.255", true},
        {"192.168.1.20", true},    {"10.0.0.9", true},
        {"256.1.1.1", false},      {"01.2.3.4", false},
        {"1.2.3", false},          {"1.2.3.4.5", false},
        {"1.2.3.4 ", false},       {" 1.2.3.4", false},
        {"+1.2.3.4", false},       {"1.2.3.-4", false},
        {"1..3.4", false},         {"", false},
        {"a.b.c.d", false},        {"1.2.3.4\n", false},
        {"249.250.199.100", true}, {"1.2.3.00", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsValidIPv4(row.text), row.valid) << '"' << row.text << '"';
}

} // namespace
