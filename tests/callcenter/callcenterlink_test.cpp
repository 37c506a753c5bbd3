/*
 * Checks a call-centre link against a peer on the loopback address: what it registers and when it
 * retries, how it handles received texts, and what it tells its listener. A test usually starts a
 * CallCenterServer first, because that points SessionInfo at the peer, then builds a TestLink and
 * pumps the event loop, where the timer and the queued datagrams are handled. That something does
 * not happen is shown by waiting several timer periods, or by a later datagram that proves the
 * earlier ones were handled.
 */
#include "callcenter/callcenterlink.h"

#include "base/processstate.h"
#include "callcenter/agentphones.h"
#include "callcenter/dialrequest.h"
#include "callcenter/dovrinsocket.h"
#include "tests/callcenter/linktesting.h"

#include <gtest/gtest.h>

namespace {

// One registration cycle lasts three periods, here 3 x 150 = 450 ms: the first try goes out at
// once, two more follow on the timer, and the third tick reports the timeout.
constexpr timing::Milliseconds kShortInterval{150}; // the program uses 10,000 ms

// The test main opens the socket on port 0 and learns its number only then, so the port has to
// come from SessionInfo and the expected text cannot be a constant.
std::string Register8001(const std::string& line)
{
    return "<MsgType>8001</MsgType><TelNum>" + line + "</TelNum><AgentPORT>" + SessionInfo.localport + "</AgentPORT>";
}

timing::SPeriods ShortRegisterInterval()
{
    timing::SPeriods periods;
    periods.registerInterval = kShortInterval;
    return periods;
}

// SetUp restores the desk phone and clears the extension before each test, so a test may change
// both. m_timings is a member, so the short interval is in place before a test body builds its
// link.
class CallCenterLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SessionInfo.companyid = "1001";
        SetAgentPhones("02512345678", "");
    }

    timing::CTestTimings m_timings{ShortRegisterInterval()};
};

TEST_F(CallCenterLinkTest, RegistrationSucceedsAndA9002WithdrawsIt)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLink test;
    CCallCenterLink& link = test.link;

    EXPECT_TRUE(link.RegisterPhone("  02512345678 \t"));
    ASSERT_TRUE(server.WaitForRecords(1));
    EXPECT_EQ(server.texts[0], Register8001("02512345678")) << "the line number goes without its spaces";
    // The session hears of the new state when the link has handled the datagram that set the flag.
    ASSERT_TRUE(PumpUntil([&] { return link.IsRegistered() && test.stateChanges >= 1; }));
    EXPECT_TRUE(link.RegisterPhone("02512345678")) << "already registered: nothing is sent";

    // The next timer event ends the cycle: nothing more goes out.
    PumpTimerPeriods(kShortInterval, 3);
    const int changes = test.stateChanges;
    server.Control("send <MsgType>9002</MsgType>");
    ASSERT_TRUE(PumpUntil([&] { return !link.IsRegistered(); }));
    ASSERT_TRUE(PumpUntil([&] { return test.stateChanges > changes; }));
    PumpTimerPeriods(kShortInterval, 3);
    server.Drain();
    EXPECT_EQ(server.texts.size(), 1u) << "nothing re-registers by itself";
    EXPECT_TRUE(test.messages.empty());
}

TEST_F(CallCenterLinkTest, SilentServerGetsThreeTriesThenTheTimeoutText)
{
    CallCenterServer server("none");
    ASSERT_TRUE(server.Ready());
    // Here 8001 is an extension, not the message type of the same digits. With one set,
    // AgentLineNumber gives the extension, while the timeout text shows both numbers.
    SetAgentPhones("02512345678", "8001");
    TestLink test;
    CCallCenterLink& link = test.link;

    // Records add up over the cycles: 3 after the first and 6 after the second. A try counter that
    // was not reset would leave the second cycle short.
    for (size_t cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle == 1 ? "first cycle" : "a later cycle counts its tries from 0 again");
        EXPECT_TRUE(link.RegisterPhone(AgentLineNumber()));
        ASSERT_TRUE(PumpUntil([&] { return test.messages.size() == cycle; }));
        EXPECT_EQ(test.messages.back(), L"注册电话号码【02512345678-8001】超时，请联系管理员！");
        // The third try may still be on its way to the peer's recorder.
        ASSERT_TRUE(server.WaitForRecords(3 * cycle));
        PumpTimerPeriods(kShortInterval, 3);
        server.Drain();
        ASSERT_EQ(server.texts.size(), 3 * cycle) << "no further registration after the timeout";
        EXPECT_EQ(test.messages.size(), cycle);
    }
    for (const std::string& text : server.texts)
        EXPECT_EQ(text, Register8001("8001")) << "the extension is the line number";

    server.Control("send <MsgType>9001</MsgType>");
    ASSERT_TRUE(PumpUntil([&] { return link.IsRegistered(); })) << "a late 9001 still registers";
}

TEST_F(CallCenterLinkTest, EmptyLineNumberSendsNothingAndStartsNoTimer)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    SetAgentPhones("", "");
    TestLink test;
    EXPECT_FALSE(test.link.RegisterPhone(AgentLineNumber()));
    EXPECT_FALSE(test.link.RegisterPhone(" \t\r\n"));
    // A running timer would have re-sent, and reported the timeout after its third period.
    PumpTimerPeriods(kShortInterval, 4);
    server.Drain();
    EXPECT_TRUE(server.texts.empty());
    EXPECT_TRUE(test.messages.empty());
}

// RegisterPhone returns false when the send fails, yet the timer runs on and the listener gets one
// timeout text. A new TestLink for each row keeps the message of the row before from satisfying
// the wait.
TEST_F(CallCenterLinkTest, UnusableServerEndpointFailsSilentlyAndTheTimerStillRetries)
{
    const char* const endpoints[][2] = {
        {"127.0.0.1", "abc"}, {"127.0.0.1", ""}, {"callcenter.local", "9000"}, {"", "9000"}};
    for (const auto& endpoint : endpoints) {
        SCOPED_TRACE(std::string(endpoint[0]) + ":" + endpoint[1]);
        SessionInfo.ccip = endpoint[0];
        SessionInfo.serverport = endpoint[1];
        TestLink test;
        EXPECT_FALSE(test.link.RegisterPhone("02512345678"));
        // The try counts: two more, then the timeout text.
        ASSERT_TRUE(PumpUntil([&] { return !test.messages.empty(); }));
        EXPECT_EQ(test.messages.size(), 1u);
    }
}

// Spells out bytes for the peer's sendhex command, so that a row can include a zero byte. The high
// half comes first: '<' is 0x3c and gives 3c. With a signed char, bytes from 0x80 up could give
// negative indexes.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Each row is framed by two known datagrams: a 6003 that sets the GUID to keep, and a 6007 that
// makes the link report the GUID the row left. One link serves all rows, so counts are compared
// with those taken at the row's start.
TEST_F(CallCenterLinkTest, ReceivedTextsAreHandledByTheirType)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLink test;
    CCallCenterLink& link = test.link;
    link.NoteDial("R-7");

    // The text before the letters takes 33 bytes, 23 for the MsgType element and 10 for the
    // opening TellGUID tag, so a cut at 256 leaves 256 - 33 = 223 of the 300 letters.
    const std::string oversized = "<MsgType>6003</MsgType><TellGUID>" + std::string(300, 'A') + "</TellGUID>";
    const std::string keep = "(unchanged)";
    // The zero-byte row passes its length, 33 + 5 = 38, because a string built from the bare
    // literal would stop at the zero.
    const struct
    {
        const char* name;
        std::string command;
        // False for a datagram from an address other than the server's, which must add nothing to
        // the count of handled datagrams.
        bool queued;
        std::string guid;
        int reports;
    } rows[] = {
        {"6003 stores the GUID without spaces", "send <MsgType>6003</MsgType><TellGUID>  G-1 \t</TellGUID>", true,
         "G-1", 0},
        {"6007 with a space before the code reports", "send <MsgType> 6007</MsgType>", true, keep, 1},
        {"6008 reports", "send <MsgType>6008</MsgType><Other>1</Other>", true, keep, 1},
        {"6003 without TellGUID clears the GUID", "send <MsgType>6003</MsgType>", true, "", 0},
        {"a text without MsgType is ignored", "send <TellGUID>X</TellGUID>", true, keep, 0},
        {"a non-numeric MsgType reads as 0", "send <MsgType>abc6007</MsgType>", true, keep, 0},
        {"digits split by a space read as their first part", "send <MsgType>60 07</MsgType>", true, keep, 0},
        {"9006 is recognised and does nothing", "send <MsgType>9006</MsgType>", true, keep, 0},
        {"a MsgType without closing tag reads to the end", "send <MsgType>6007", true, keep, 1},
        {"a zero byte cuts the text", "sendhex " + Hex(std::string("<MsgType>6003</MsgType><TellGUID>AB\0CD", 38)),
         true, "AB", 0},
        {"an oversized datagram is cut to 256 bytes", "sendhex " + Hex(oversized), true, std::string(223, 'A'), 0},
        {"a zero-length datagram is queued and ignored", "sendhex ", true, keep, 0},
        {"another sender's text changes nothing", "sendfrom 127.0.0.2 <MsgType>6007</MsgType>", false, keep, 0},
        {"another sender's 9001 does not register", "sendfrom 127.0.0.2 <MsgType>9001</MsgType>", false, keep, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t reports = test.reports.size();
        const int handled = test.stateChanges;
        server.Control("send <MsgType>6003</MsgType><TellGUID>" + keep + "</TellGUID>");
        server.Control(row.command);
        // The server's end of the call reports the GUID as the row left it, and proves that everything
        // sent before it has been through the hook.
        server.Control("send <MsgType>6007</MsgType>");
        // A 6008 row expects its own report and the closing one, two more than before; a 6003 row
        // expects the closing one alone.
        const size_t expected = reports + static_cast<size_t>(row.reports) + 1;
        ASSERT_TRUE(PumpUntil([&] { return test.reports.size() >= expected; }));
        platform::PumpMessages(0);
        EXPECT_EQ(test.reports.size(), expected);
        EXPECT_EQ(test.reports.back(), std::make_pair(std::string("R-7"), row.guid));
        EXPECT_EQ(test.stateChanges, handled + (row.queued ? 3 : 2)) << "one handling per queued datagram";
        EXPECT_FALSE(link.IsRegistered());
    }
}

TEST_F(CallCenterLinkTest, PlayedCallReportsTheLastRecordIdAndGuid)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLink test;
    // NoteDial takes the place of a dial and puts a call in progress; the report ends it. The
    // record id comes from here and the GUID from the peer, and the link pairs them when an end
    // message arrives.
    test.link.NoteDial("REC-1");
    EXPECT_TRUE(test.link.IsCallInProgress());
    server.Control("call GUID-1 6007");
    ASSERT_TRUE(PumpUntil([&] { return test.reports.size() == 1; }));
    EXPECT_EQ(test.reports[0], std::make_pair(std::string("REC-1"), std::string("GUID-1")));
    EXPECT_FALSE(test.link.IsCallInProgress());

    // Neither value is cleared after use: a second end message pairs them again.
    server.Control("send <MsgType>6008</MsgType>");
    ASSERT_TRUE(PumpUntil([&] { return test.reports.size() == 2; }));
    EXPECT_EQ(test.reports[1], test.reports[0]);
}

TEST_F(CallCenterLinkTest, FloodLosesNoReceivedDatagram)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLink test;
    constexpr int kCount = 2000;
    server.Control("flood " + std::to_string(kCount) + " <MsgType>6007</MsgType>");
    ASSERT_TRUE(PumpUntil([&] { return test.reports.size() == static_cast<size_t>(kCount); }))
        << test.reports.size() << " of " << kCount;
    platform::PumpMessages(0);
    EXPECT_EQ(test.stateChanges, kCount);
}

TEST_F(CallCenterLinkTest, NothingReachesADetachedLink)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLink test;
    test.link.Detach();
    server.Control("send <MsgType>9001</MsgType>");
    {
        // A second link shows the datagram has passed the receive thread.
        TestLink witness;
        // A 9006 does nothing in a link except count as a state change, which is enough for the
        // witness to show its arrival.
        server.Control("send <MsgType>9006</MsgType>");
        ASSERT_TRUE(PumpUntil([&] { return witness.stateChanges >= 1; }));
    }
    platform::PumpMessages(0);
    EXPECT_FALSE(test.link.IsRegistered());
    EXPECT_EQ(test.stateChanges, 0);
    // The witness is gone by now, so it cannot take this dial in place of the detached link.
    DialFromUrl("qlt:callee=139&rec-id=R1");
    EXPECT_EQ(test.link.RecId(), "") << "a dial reached the detached link";
}

} // namespace
