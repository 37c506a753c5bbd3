#include "callcenter/callcenterlink.h"

#include "base/processstate.h"
#include "callcenter/agentphones.h"
#include "callcenter/dovrinsocket.h"
#include "tests/callcenter/linktesting.h"

#include <gtest/gtest.h>

namespace {

constexpr timing::Milliseconds kShortInterval{150}; // the program uses 10,000 ms

std::string Register8001(const std::string& line)
{
    return "<MsgType>8001</MsgType><TelNum>" + line + "</TelNum><AgentPORT>" + SessionInfo.localport + "</AgentPORT>";
}

class CallCenterLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SessionInfo.companyid = "1001";
        SetAgentPhones("02512345678", "");
    }
};

TEST_F(CallCenterLinkTest, RegistrationSucceedsAndA9002WithdrawsIt)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLinkWindow window(kShortInterval);

    EXPECT_TRUE(window.RegisterPhone("  02512345678 \t"));
    ASSERT_TRUE(server.WaitForRecords(1));
    EXPECT_EQ(server.texts[0], Register8001("02512345678")) << "the line number goes without its spaces";
    // The status line is refreshed when the window handles the datagram that set the flag.
    ASSERT_TRUE(PumpUntil([&] { return window.IsRegistered() && window.statusRefreshes >= 1; }));

    // The next timer event ends the cycle.
    ASSERT_TRUE(PumpUntil([&] { return window.registerTimerEvents >= 1; }));
    EXPECT_EQ(window.m_nRegisterTries, 0);
    EXPECT_TRUE(window.RegisterPhone("02512345678")) << "already registered: nothing is sent";

    const int refreshes = window.statusRefreshes;
    server.Control("send <MsgType>9002</MsgType>");
    ASSERT_TRUE(PumpUntil([&] { return !window.IsRegistered(); }));
    ASSERT_TRUE(PumpUntil([&] { return window.statusRefreshes > refreshes; }));
    PumpTimerPeriods(kShortInterval, 3);
    server.Drain();
    EXPECT_EQ(server.texts.size(), 1u) << "nothing re-registers by itself";
    EXPECT_EQ(window.registerTimerEvents, 1);
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(CallCenterLinkTest, SilentServerGetsThreeTriesThenTheTimeoutText)
{
    CallCenterServer server("none");
    ASSERT_TRUE(server.Ready());
    SetAgentPhones("02512345678", "8001");
    TestLinkWindow window(kShortInterval);

    EXPECT_TRUE(window.RegisterPhone(AgentLineNumber()));
    ASSERT_TRUE(PumpUntil([&] { return !window.messages.empty(); }));
    EXPECT_EQ(window.messages[0], L"注册电话号码【02512345678-8001】超时，请联系管理员！");
    EXPECT_EQ(window.m_nRegisterTries, 0);
    EXPECT_EQ(window.registerTimerEvents, 3);
    // The third try may still be on its way to the peer's recorder.
    ASSERT_TRUE(server.WaitForRecords(3));
    ASSERT_EQ(server.texts.size(), 3u);
    for (const std::string& text : server.texts)
        EXPECT_EQ(text, Register8001("8001")) << "the extension is the line number";

    PumpTimerPeriods(kShortInterval, 3);
    server.Drain();
    EXPECT_EQ(server.texts.size(), 3u) << "no further registration after the timeout";
    EXPECT_EQ(window.messages.size(), 1u);

    server.Control("send <MsgType>9001</MsgType>");
    ASSERT_TRUE(PumpUntil([&] { return window.IsRegistered(); })) << "a late 9001 still registers";
}

TEST_F(CallCenterLinkTest, EmptyLineNumberSendsNothingAndStartsNoTimer)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    SetAgentPhones("", "");
    TestLinkWindow window(kShortInterval);
    EXPECT_FALSE(window.RegisterPhone(AgentLineNumber()));
    EXPECT_FALSE(window.RegisterPhone(" \t\r\n"));
    PumpTimerPeriods(kShortInterval, 3);
    server.Drain();
    EXPECT_TRUE(server.texts.empty());
    EXPECT_EQ(window.registerTimerEvents, 0);
    EXPECT_EQ(window.m_nRegisterTries, 0);
}

TEST_F(CallCenterLinkTest, UnusableServerEndpointFailsSilently)
{
    TestLinkWindow window(kShortInterval);
    const char* const endpoints[][2] = {
        {"127.0.0.1", "abc"}, {"127.0.0.1", ""}, {"callcenter.local", "9000"}, {"", "9000"}};
    for (const auto& endpoint : endpoints) {
        SCOPED_TRACE(std::string(endpoint[0]) + ":" + endpoint[1]);
        SessionInfo.ccip = endpoint[0];
        SessionInfo.serverport = endpoint[1];
        window.m_nRegisterTries = 0;
        EXPECT_FALSE(window.RegisterPhone("02512345678"));
        EXPECT_EQ(window.m_nRegisterTries, 1) << "the try still counts; the timer retries";
    }
}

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

TEST_F(CallCenterLinkTest, ReceivedTextsAreHandledByTheirType)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLinkWindow window(kShortInterval);
    window.SetRecId("R-7");

    const std::string oversized = "<MsgType>6003</MsgType><TellGUID>" + std::string(300, 'A') + "</TellGUID>";
    const std::string keep = "(unchanged)";
    const struct
    {
        const char* name;
        std::string command;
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
        window.m_strTellGuid = keep;
        const size_t reports = window.reports.size();
        const int handled = window.datagramMessages;
        server.Control(row.command);
        // A marker from the server proves that everything sent before it has been through the hook.
        server.Control("send <MsgType>9006</MsgType>");
        const int expected = handled + (row.queued ? 2 : 1);
        ASSERT_TRUE(PumpUntil([&] { return window.datagramMessages >= expected; }));
        platform::PumpMessages(0);
        EXPECT_EQ(window.datagramMessages, expected);
        EXPECT_EQ(window.m_datagrams.GetCount(), 0u);
        EXPECT_EQ(window.m_strTellGuid, row.guid);
        EXPECT_EQ(window.reports.size() - reports, static_cast<size_t>(row.reports));
        EXPECT_FALSE(window.IsRegistered());
    }
    ASSERT_FALSE(window.reports.empty());
    EXPECT_EQ(window.reports[0], std::make_pair(std::string("R-7"), keep));
}

TEST_F(CallCenterLinkTest, PlayedCallReportsTheLastRecordIdAndGuid)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLinkWindow window(kShortInterval);
    window.SetRecId("REC-1");
    server.Control("call GUID-1 6007");
    ASSERT_TRUE(PumpUntil([&] { return window.reports.size() == 1; }));
    EXPECT_EQ(window.reports[0], std::make_pair(std::string("REC-1"), std::string("GUID-1")));

    // Neither value is cleared after use: a second end message pairs them again.
    server.Control("send <MsgType>6008</MsgType>");
    ASSERT_TRUE(PumpUntil([&] { return window.reports.size() == 2; }));
    EXPECT_EQ(window.reports[1], window.reports[0]);
}

TEST_F(CallCenterLinkTest, FloodLosesNoReceivedDatagram)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLinkWindow window(kShortInterval);
    constexpr int kCount = 2000;
    server.Control("flood " + std::to_string(kCount) + " <MsgType>6007</MsgType>");
    ASSERT_TRUE(PumpUntil([&] { return window.reports.size() == static_cast<size_t>(kCount); }))
        << window.reports.size() << " of " << kCount;
    EXPECT_EQ(window.datagramMessages, kCount);
    EXPECT_EQ(window.m_datagrams.GetCount(), 0u);
}

TEST_F(CallCenterLinkTest, NothingReachesADetachedLink)
{
    CallCenterServer server("9001");
    ASSERT_TRUE(server.Ready());
    TestLinkWindow window(kShortInterval);
    window.DetachWindow();
    server.Control("send <MsgType>9001</MsgType>");
    {
        // A second, attached link shows the datagram has passed the receive thread.
        TestLinkWindow witness(kShortInterval);
        server.Control("send <MsgType>9006</MsgType>");
        ASSERT_TRUE(PumpUntil([&] { return witness.datagramMessages >= 1; }));
    }
    platform::PumpMessages(0);
    EXPECT_FALSE(window.IsRegistered());
    EXPECT_EQ(window.datagramMessages, 0);
    EXPECT_EQ(window.m_datagrams.GetCount(), 0u);
}

} // namespace
