// vlBrowser --diagnose: the support archive and its checks, run as the real program against the local call
// centre; its archive unpacked with tar and read.

#include "base/processstate.h"
#include "tests/e2e/callcentre.h"
#include "tests/e2e/programrun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Sets up a local call centre below a temporary home folder, runs the program's diagnosis against
// it and checks the printed lines, the exit status and the unpacked archive. The tests first write
// settings and logs into the centre's folders, then call RunDiagnose, which keeps the printed text
// in m_output for CheckLine to search. Unpack turns the archive into a folder whose files are read
// as text. m_centre must exist before RunDiagnose or WriteUserIni is called, as both draw on it.
// The last test drives a full session first, so that there are real secrets to search for.
const std::string kPasswordDigest = "629ecde99b6124eda55916d7ee4a0ae8"; // MD5 of kPassword

// Gives the day in local time, as the log file names carry it; its 10 characters and the
// terminator fit the 16.
std::string LocalDate(std::time_t when)
{
    char text[16];
    std::tm local{};
    localtime_r(&when, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

class Diagnose : public ::testing::Test
{
protected:
    void StartCallCentre()
    {
        m_centre = std::make_unique<LocalCallCentre>(m_home.Path(), CallCentreOptions{});
        ASSERT_TRUE(m_centre->Ready());
    }

    // Runs vlBrowser --diagnose archive without a display; its output in m_output, its status returned.
    int RunDiagnose(const std::string& archive)
    {
        // Without these two variables the program has neither an X display nor a chosen Qt
        // platform, so the diagnosis has to work without windows.
        std::map<std::string, std::string> environment = m_centre->Environment("");
        environment.erase("DISPLAY");
        environment.erase("QT_QPA_PLATFORM");
        const std::string log = m_home.File("diagnose.out");
        ProgramProcess program(std::string(VL_BIN_DIR) + "/vlBrowser", environment, log, {"--diagnose", archive});
        int status = -1;
        // EXPECT instead of ASSERT, since gtest's ASSERT macros return without a value and this
        // method returns one.
        EXPECT_TRUE(program.WaitExit(120, status)) << "--diagnose did not end";
        m_output = FileText(log);
        return status;
    }

    // Unpacks the archive into a folder of its own; the folder's path.
    std::string Unpack(const std::string& archive)
    {
        const std::string folder = m_home.File("unpacked");
        // Every call reuses the same folder, so the old one is removed first: a file from an
        // earlier archive would otherwise look like part of this one. The && chain gives a
        // non-zero result when a step fails.
        const std::string command =
            "rm -rf '" + folder + "' && mkdir '" + folder + "' && tar -xzf '" + archive + "' -C '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << archive;
        return folder;
    }

    // The line of the output that starts with the check's name.
    std::string CheckLine(const std::string& name) const
    {
        std::istringstream lines(m_output);
        // The first line that begins with the name wins, so "cloud host" also finds a line that
        // goes on with address and port. Without a match the empty result makes the callers'
        // checks fail.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(name, 0) == 0)
                return line;
        return "";
    }

    // Writes the agent's settings with the caller's call-centre address and back office; the port
    // stays that of the running UDP server, so these two values are what varies between the rows.
    void WriteUserIni(const std::string& ccip, const std::string& office)
    {
        ASSERT_TRUE(WriteText(m_centre->DataDir() + "/" + kUser + ".ini",
                              "[MAIN]\nccip=" + ccip + "\nlocalip=" + office +
                                  "\nserverport=" + std::to_string(m_centre->Udp().Number()) + "\n"));
    }

    TempDir m_home;
    std::unique_ptr<LocalCallCentre> m_centre;
    std::string m_output;
};

TEST_F(Diagnose, EveryCheckPassesAgainstTheCallCentreAndTheArchiveHoldsSettingsAndThreeDaysOfLogs)
{
    StartCallCentre();
    ASSERT_TRUE(m_centre->RememberAccount(false));
    ASSERT_TRUE(m_centre->WriteUserSettings());
    // The operations log of today and of 2 and 3 days ago, the upgrade log of today.
    const std::time_t now = std::time(nullptr);
    // LogDir() is joined to file names without a slash, so it has to end in one, unlike DataDir().
    ASSERT_EQ(std::system(("mkdir -p '" + m_centre->LogDir() + "'").c_str()), 0);
    // The archive is to keep today and the two days before it. On the 10th these files carry the
    // 10th, the 8th and the 7th: the 8th is the oldest that goes in, the 7th the first left out.
    for (const int daysAgo : {0, 2, 3})
        ASSERT_TRUE(WriteText(m_centre->LogDir() + "vlBrowser-" + LocalDate(now - daysAgo * 86400) + ".log",
                              "day " + std::to_string(daysAgo) + "\n"));
    ASSERT_TRUE(WriteText(m_centre->LogDir() + "_log_" + LocalDate(now) + ".txt", "upgrade line\n"));
    const std::string archive = m_home.File("bundle.tar.gz");

    ASSERT_EQ(RunDiagnose(archive), 0) << m_output;
    const std::string cloud = "127.0.0.1:" + std::to_string(m_centre->Cloud()->Number());
    EXPECT_EQ(CheckLine("cloud host"),
              "cloud host " + cloud + ": ok - resolves to 127.0.0.1, connected, TLS: certificate verified")
        << m_output;
    EXPECT_EQ(CheckLine("back office"),
              "back office " + m_centre->OfficeHost() + " (of " + kUser + "): ok - resolves to 127.0.0.1, connected")
        << m_output;
    EXPECT_NE(CheckLine("call-centre server 127.0.0.1:" + std::to_string(m_centre->Udp().Number())).find(": ok - "),
              std::string::npos)
        << m_output;
    EXPECT_NE(m_output.find("written: " + archive), std::string::npos) << m_output;
    struct stat info
    {
    };
    ASSERT_EQ(stat(archive.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string folder = Unpack(archive);
    EXPECT_EQ(FileText(folder + "/summary.txt").rfind("vlBrowser " + g_version + " diagnostics of ", 0), 0u);
    const std::string settings = FileText(folder + "/settings.txt");
    // Each entry is name, value and, in brackets, where the value came from. An empty value leaves
    // three blanks in a row, as for proxy, and a password is shown as "set". The newline added in
    // the search makes sure that nothing follows the source.
    for (const std::string& line : {"cloud_host = " + cloud + "  [user]", std::string("debug = 0  [user]"),
                                    std::string("deskphone_password = set  [built-in]"),
                                    std::string("update = auto  [built-in]"), std::string("proxy =   [built-in]")})
        EXPECT_NE(settings.find(line + "\n"), std::string::npos) << line << " missing in:\n" << settings;
    EXPECT_EQ(settings.find("pelto"), std::string::npos) << settings;
    EXPECT_EQ(FileText(folder + "/logs/vlBrowser-" + LocalDate(now) + ".log"), "day 0\n");
    EXPECT_EQ(FileText(folder + "/logs/vlBrowser-" + LocalDate(now - 2 * 86400) + ".log"), "day 2\n");
    EXPECT_FALSE(PathExists(folder + "/logs/vlBrowser-" + LocalDate(now - 3 * 86400) + ".log"));
    EXPECT_EQ(FileText(folder + "/logs/_log_" + LocalDate(now) + ".txt"), "upgrade line\n");
    // Asking writes nothing into the data directory.
    EXPECT_FALSE(PathExists(m_centre->DataDir() + "/download"));
}

TEST_F(Diagnose, EachFailingCheckSaysWhereItFailed)
{
    StartCallCentre();
    ASSERT_TRUE(m_centre->RememberAccount(false));
    const std::string cloud = "127.0.0.1:" + std::to_string(m_centre->Cloud()->Number());
    const std::string silent = "127.0.0.1:" + std::to_string(FreePort(SOCK_STREAM));
    // In each row, check picks the output line and words is a part it must contain. Other lines go
    // unchecked, such as the cloud host's in the rows with a bare [CFG].
    const struct
    {
        const char* what;
        std::string appIni;
        std::string ccip;
        std::string office;
        std::string check;
        std::string words;
    } rows[] = {
        {"the cloud's CA is not trusted", "[CFG]\ncloud_host=" + cloud + "\n", "127.0.0.1", m_centre->OfficeHost(),
         "cloud host", ": failed - resolves to 127.0.0.1, connected, TLS: certificate not trusted ("},
        {"the built-in cloud host", "[CFG]\ndebug=0\n", "127.0.0.1", m_centre->OfficeHost(), "cloud host",
         ": failed - the built-in placeholder, not a real host: set cloud_host in [CFG] of "},
        {"debug selects the test host", "[CFG]\ndebug=1\ncloud_host=" + cloud + "\n", "127.0.0.1",
         m_centre->OfficeHost(), "cloud host cloud-test.vlbrowser.invalid", ": failed - the built-in placeholder"},
        {"nothing listens at the back office", "[CFG]\n", "127.0.0.1", silent, "back office " + silent,
         ": failed - no connection (Failed to connect to 127.0.0.1 port "},
        {"a call-centre address that is not IPv4", "[CFG]\n", "callcentre", m_centre->OfficeHost(),
         "call-centre server callcentre:", ": failed - no route (not an IPv4 address)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteText(m_centre->DataDir() + "/app.ini", row.appIni));
        WriteUserIni(row.ccip, row.office);
        // A failed check does not change the exit status: it is 0 here because the archive was
        // written, and 1 further down, where it cannot be.
        EXPECT_EQ(RunDiagnose(m_home.File("bundle.tar.gz")), 0) << m_output;
        const std::string line = CheckLine(row.check);
        EXPECT_NE(line.find(row.words), std::string::npos) << m_output;
    }
    // Through a proxy: the checks go the program's way, and its password is only "set".
    ASSERT_TRUE(WriteText(m_centre->DataDir() + "/app.ini",
                          "[CFG]\ncloud_host=" + cloud + "\nproxy=http://agent:s3cret@" + silent + "\n"));
    // The last row left an address that is not IPv4 in the agent's settings; this puts a usable
    // one back.
    WriteUserIni("127.0.0.1", m_centre->OfficeHost());
    EXPECT_EQ(RunDiagnose(m_home.File("bundle.tar.gz")), 0) << m_output;
    // The cloud server itself accepts connections, so this failure shows that the check went to
    // the proxy's address.
    EXPECT_NE(CheckLine("cloud host").find(": failed - no connection ("), std::string::npos) << m_output;
    EXPECT_NE(CheckLine("cloud host").find(" (through the proxy " + silent + ")"), std::string::npos) << m_output;
    const std::string folder = Unpack(m_home.File("bundle.tar.gz"));
    EXPECT_NE(FileText(folder + "/settings.txt").find("proxy = http://(credentials set)@" + silent + "  [user]\n"),
              std::string::npos)
        << FileText(folder + "/settings.txt");
    EXPECT_EQ((FileText(folder + "/settings.txt") + FileText(folder + "/summary.txt") + m_output).find("s3cret"),
              std::string::npos);

    // No agent has signed in: those checks are skipped. An archive that cannot be written ends with 1.
    std::remove((m_centre->DataDir() + "/main.db").c_str());
    EXPECT_EQ(RunDiagnose(m_home.File("no/such/folder/bundle.tar.gz")), 1) << m_output;
    // The agent's settings file still names a back office, so it is the removed main.db that makes
    // this check skip.
    EXPECT_EQ(CheckLine("back office"), "back office: skipped - no agent has signed in on this machine") << m_output;
    EXPECT_NE(m_output.find("could not be written"), std::string::npos) << m_output;
}

// After a whole road (cloud sign-in, back office, registration, a dial and its record, the end of the session)
// the archive holds no password, digest, cookie value or the secret key.
TEST_F(Diagnose, ArchiveAfterAWholeRoadHoldsNoSecret)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    CallCentreOptions options;
    options.autodial = "qlt:callee=13800138000&rec-id=REC-77&tell_guid=BO-77&juxiang=0";
    m_centre = std::make_unique<LocalCallCentre>(m_home.Path(), options);
    ASSERT_TRUE(m_centre->Ready());
    ASSERT_TRUE(m_centre->RememberAccount(true));
    {
        // This block completes the session before the diagnosis starts, waiting for each step: the
        // dial, the record at the back office, then the exit. The log then holds the whole road.
        ProgramProcess program(std::string(VL_BIN_DIR) + "/vlBrowser", m_centre->Environment(display.Name()),
                               m_home.File("program.log"));
        std::string line;
        ASSERT_TRUE(WaitForLine(m_centre->Udp(), {"<MsgType>8061</MsgType>"}, line))
            << FileText(m_home.File("program.log"));
        SendDatagram(m_centre->Udp().Number("control"), "call GUID-4711 6007");
        ASSERT_TRUE(WaitForLine(m_centre->Office(), {"\"record_tell\""}, line));
        ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
        int status = -1;
        ASSERT_TRUE(program.WaitExit(60, status));
    }
    const std::string archive = m_home.File("bundle.tar.gz");
    ASSERT_EQ(RunDiagnose(archive), 0) << m_output;
    const std::string folder = Unpack(archive);

    std::string everything = m_output;
    for (const char* name : {"summary.txt", "settings.txt"})
        everything += FileText(folder + "/" + std::string(name));
    if (DIR* logs = opendir((folder + "/logs").c_str())) {
        while (const dirent* entry = readdir(logs))
            everything += FileText(folder + "/logs/" + entry->d_name);
        closedir(logs);
    }
    // Shows that the collected text includes this session's log; otherwise the searches for
    // secrets below would find nothing and prove nothing.
    ASSERT_NE(everything.find("sign-in of " + kCompany + "/" + kUser + " through the cloud: signed in"),
              std::string::npos)
        << "the road's operations log is not in the archive:\n"
        << everything;
    EXPECT_NE(everything.find("back office " + m_centre->OfficeHost() + " (of " + kUser + "): ok"), std::string::npos);
    EXPECT_EQ(everything.find(kPassword), std::string::npos);
    EXPECT_EQ(everything.find(kPasswordDigest), std::string::npos);
    const std::string key = FileText(m_home.File(".local/share/vlBrowser/secret.key"));
    ASSERT_FALSE(key.empty()) << "the road stored no protected password";
    EXPECT_EQ(everything.find(key), std::string::npos);
    std::string cookieValues;
    for (const std::string& file : {kUser + ".cookie", std::string("temp_cookie_ff.cookie")}) {
        std::istringstream lines(FileText(m_centre->DataDir() + "/" + file));
        for (std::string line; std::getline(lines, line);) {
            // The value is the last tab-separated field of a cookie line.
            const std::string value = line.substr(line.rfind('\t') + 1);
            // Comment lines and values under four characters are passed over, as a value like "1"
            // would turn up in ports or times by chance.
            if (line.empty() || line[0] == '#' || value.size() < 4)
                continue;
            cookieValues += value + " ";
            EXPECT_EQ(everything.find(value), std::string::npos) << "cookie value " << value;
        }
    }
    // Fails when neither file gave a value to search for, in which case the loop has checked
    // nothing.
    EXPECT_FALSE(cookieValues.empty()) << "the road saved no cookies";
}

} // namespace
