// Dialling from other programs: "vlBrowser tel:…" (callto:, sip:) hands the number to the running copy
// and ends; the signed-in agent is asked and only 确定 dials. The real program under Xvfb against the local
// call centre; the boxes are answered with the keyboard and the title bar's close button.

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <sstream>
#include <thread>

namespace {

class ExternalDial : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_display = new VirtualDisplay(); }
    static void TearDownTestSuite()
    {
        delete s_display;
        s_display = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_display->Ready()); }

    void StartCallCentre(CloudMode cloud)
    {
        CallCentreOptions options;
        options.cloud = cloud;
        m_centre = std::make_unique<LocalCallCentre>(m_home.Path(), options);
        ASSERT_TRUE(m_centre->Ready());
    }

    std::unique_ptr<ProgramProcess> Start(const std::vector<std::string>& arguments, const std::string& log)
    {
        auto program =
            std::make_unique<ProgramProcess>(std::string(VL_BIN_DIR) + "/vlBrowser",
                                             m_centre->Environment(s_display->Name()), m_home.File(log), arguments);
        EXPECT_TRUE(program->Started());
        return program;
    }

    // A later start with the URL: it hands it over and ends at once, with 0.
    void HandOver(const std::string& url)
    {
        const auto later = Start({url}, "later.log");
        int status = -1;
        ASSERT_TRUE(later->WaitExit(30, status)) << "the later start did not end";
        EXPECT_EQ(status, 0) << FileText(m_home.File("later.log"));
    }

    std::string OperationsLog() const
    {
        std::string text;
        for (const int daysAgo : {1, 0}) {
            char name[64];
            const std::time_t when = std::time(nullptr) - daysAgo * 86400;
            std::strftime(name, sizeof name, "vlBrowser-%Y-%m-%d.log", std::localtime(&when));
            text += FileText(m_centre->LogDir() + name);
        }
        return text;
    }
    bool WaitForLog(const std::string& text, int seconds = 30) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (OperationsLog().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    size_t CountInLog(const std::string& text) const
    {
        const std::string log = OperationsLog();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    // The box the program shows: its window, once it is there.
    std::string Box() { return WaitForWindow(s_display->Name(), "提示", 60); }
    // Answers the box with one Enter, pressed once the box has the keyboard, and waits for the line in the
    // log that the answer leads to.
    bool AnswerAndWaitForLog(const std::string& box, const std::string& line)
    {
        const size_t before = CountInLog(line);
        if (!PressKey(s_display->Name(), box, "Return"))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (CountInLog(line) <= before) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Closes the box with its title bar's close button (the box's cancel).
    void CloseBox(const std::string& box)
    {
        const std::string geometry =
            "\n" + RunOnDisplay(s_display->Name(), {"xdotool", "getwindowgeometry", "--shell", box});
        const auto value = [&geometry](const std::string& key) {
            const size_t at = geometry.find("\n" + key + "=");
            return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 2);
        };
        RunOnDisplay(s_display->Name(), {"xdotool", "mousemove", std::to_string(value("X") + value("WIDTH") - 14),
                                         std::to_string(value("Y") + 15)});
        RunOnDisplay(s_display->Name(), {"xdotool", "click", "1"});
    }

    static VirtualDisplay* s_display;
    TempDir m_home;
    std::unique_ptr<LocalCallCentre> m_centre;
};

VirtualDisplay* ExternalDial::s_display = nullptr;

TEST_F(ExternalDial, ASignedInAgentIsAskedAndOnlyConfirmDialsTheNormalisedNumber)
{
    StartCallCentre(CloudMode::Direct);
    ASSERT_TRUE(m_centre->RememberAccount(true));
    const auto program = Start({}, "program.log");
    std::string line;
    ASSERT_TRUE(WaitForLine(m_centre->Udp(), {"<MsgType>8001</MsgType>"}, line))
        << FileText(m_home.File("program.log"));
    ASSERT_TRUE(WaitForLog("line registered at")) << OperationsLog();

    // Declined first: the title bar's close button is the box's cancel.
    HandOver("callto://139-0013-9000");
    std::string box = Box();
    ASSERT_FALSE(box.empty()) << FileText(m_home.File("program.log"));
    CloseBox(box);
    ASSERT_TRUE(WaitForLog("a dial from another program: the agent declined it")) << OperationsLog();

    // A number the desktop hands over with blanks, brackets and dashes; 确定 dials it without a record.
    HandOver("tel:+86 (138) 0013-8000");
    box = Box();
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(AnswerAndWaitForLog(box, "a dial from another program: the agent confirmed it")) << OperationsLog();
    ASSERT_TRUE(WaitForLine(m_centre->Udp(), {"<MsgType>8061</MsgType>"}, line)) << OperationsLog();
    EXPECT_NE(line.find("<CalleeNo>+8613800138000</CalleeNo>"), std::string::npos)
        << "the declined number was dialled, or another one: " << line;
    EXPECT_EQ(line.find("13900139000"), std::string::npos) << line;

    // Anything but digits and one leading + is refused with a message, and nothing is dialled.
    HandOver("sip:agent@pbx.example");
    box = Box();
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(AnswerAndWaitForLog(box, "a dial from another program was refused")) << OperationsLog();
    EXPECT_TRUE(program->Running());
}

TEST_F(ExternalDial, WithoutASignedInAgentTheAgentIsToldToSignInFirstAndNothingIsKept)
{
    StartCallCentre(CloudMode::Unreachable);
    // No copy runs: this start itself says so, then goes on to the login window as usual.
    const auto program = Start({"tel:13800138000"}, "program.log");
    std::string box = Box();
    ASSERT_FALSE(box.empty()) << FileText(m_home.File("program.log"));
    ASSERT_TRUE(AnswerAndWaitForLog(box, "before the agent has signed in: the agent was told to sign in first"))
        << OperationsLog();
    const std::string login = WaitForWindow(s_display->Name(), "登录Quillet浏览器", 60);
    ASSERT_FALSE(login.empty()) << FileText(m_home.File("program.log"));

    // A copy at its login window: the later start hands the number over and ends; the agent is told the same.
    HandOver("tel:13800138000");
    box = Box();
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(AnswerAndWaitForLog(box, "before the agent has signed in: the agent was told to sign in first"))
        << OperationsLog();
    EXPECT_EQ(CountInLog("a dial from another program: the agent confirmed it"), 0u);
    std::string line;
    EXPECT_FALSE(m_centre->Udp().ReadLine(line, 1)) << "the call-centre server heard " << line;
    EXPECT_TRUE(program->Running());
}

} // namespace
