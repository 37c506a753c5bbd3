// The program unpacked from its Debian package into a temporary root, run under Xvfb against the local
// call centre of tests/e2e through the main road of an agent's day.

#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"
#include "tests/package/packagefiles.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

namespace {

// The link's values come back at different points: callee and tell_guid in the dial datagram
// below, rec-id in the call report at the end.
const std::string kDial = "qlt:callee=13800138000&rec-id=REC-88&tell_guid=BO-88&juxiang=0";
const std::string kDialText = "<MsgType>8061</MsgType><TelNum>8001</TelNum><CallerNo>8001</CallerNo>"
                              "<CalleeNo>13800138000</CalleeNo><TellGuid>BO-88</TellGuid>";

// The unpacked package and the agent's home are separate folders, so the program's own data does
// not mix with the installed files. The display is declared first and so destroyed last.
class PackageRoad : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_display.Ready()) << "Xvfb did not start";
        ASSERT_TRUE(UnpackPackage(m_root.Path()));
    }

    std::string Program() const { return m_root.File("opt/vlbrowser/vlBrowser"); }
    std::string ProgramLog() const { return FileText(m_home.File("program.log")); }
    std::string Display() const { return m_display.Name(); }

    VirtualDisplay m_display;
    TempDir m_root;
    TempDir m_home;
};

TEST_F(PackageRoad, UnpackedProgramSignsInOpensThePageRegistersDialsAndReportsTheCall)
{
    CallCentreOptions options;
    // The dial link and the remembered account must be set up before the program starts, so that
    // it signs in and dials without anyone typing.
    options.autodial = kDial;
    LocalCallCentre centre(m_home.Path(), options);
    ASSERT_TRUE(centre.Ready());
    ASSERT_TRUE(centre.RememberAccount(true));
    ProgramProcess program(Program(), centre.Environment(Display()), m_home.File("program.log"));
    ASSERT_TRUE(program.Started());

    // The waits follow the order of the steps, so the first that fails names the step that broke,
    // with the program's log beside it.
    std::string line;
    ASSERT_TRUE(WaitForLine(centre.Office(), {"\"checklogin\"", "\"password_ok\": true"}, line)) << ProgramLog();
    ASSERT_TRUE(WaitForLine(centre.Office(), {"\"page\"", "\"signed_in\": true"}, line)) << ProgramLog();
    const std::string registration = "<MsgType>8001</MsgType><TelNum>" + kFenji + "</TelNum>";
    ASSERT_TRUE(WaitForLine(centre.Udp(), {registration}, line)) << ProgramLog();
    ASSERT_TRUE(WaitForLine(centre.Udp(), {"\"text\": \"" + kDialText + "\""}, line)) << ProgramLog();
    // Sent only after the dial was seen. The report must then join both sources: REC-88 from the
    // link, but GUID-4712 from this call in place of the link's BO-88.
    SendDatagram(centre.Udp().Number("control"), "call GUID-4712 6007");
    ASSERT_TRUE(WaitForLine(centre.Office(), {"\"record_tell\""}, line)) << ProgramLog();
    EXPECT_NE(line.find("\"rec_id\": \"REC-88\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"tell_guid\": \"GUID-4712\""), std::string::npos) << line;

    // The main window carries the class that the launcher's StartupWMClass names.
    const std::string window = WaitForWindow(Display(), "[" + kUser + "]", 30);
    ASSERT_FALSE(window.empty()) << ProgramLog();
    const std::string launcher = FileText(m_root.File("usr/share/applications/" VL_DESKTOP_ID ".desktop"));
    const std::string windowClass = DesktopEntryValue(launcher, "StartupWMClass");
    ASSERT_FALSE(windowClass.empty());
    // xdotool takes the class as a regular expression; the anchors keep longer class names out.
    const std::string classWindows =
        RunOnDisplay(Display(), {"xdotool", "search", "--onlyvisible", "--class", "^" + windowClass + "$"});
    // Ids come one to a line, so the line end keeps "123" from matching the start of "1234".
    EXPECT_NE(classWindows.find(window + "\n"), std::string::npos)
        << "the main window is not of class " << windowClass << ": "
        << RunOnDisplay(Display(), {"xprop", "-id", window, "WM_CLASS"});
}

} // namespace
