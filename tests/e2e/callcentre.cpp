#include "tests/e2e/callcentre.h"

#include "tests/e2e/programrun.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be private to its source file.
const std::string kCompany = "1001";
const std::string kUser = "agent01";
const std::string kPassword = "demo123";
const std::string kFenji = "8001";

int FreePort(int type)
{
    // The port stays 0 in the zeroed address, so bind lets the kernel choose a free one and
    // getsockname reads back which.
    const int s = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

void SendDatagram(int port, const std::string& text)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(s);
}

// One deadline covers all the lines read, so a chatty peer can't prolong the wait. Lines that
// don't match are consumed and lost to later calls; the wanted texts may stand in any order within
// a line.
bool WaitForLine(PeerProcess& peer, const std::vector<std::string>& wanted, std::string& line, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions: with seconds = 1 the first pass has about 0.99 s left, which
        // becomes 0, and the + 1 still gives ReadLine a second to wait.
        if (left.count() < 0 || !peer.ReadLine(line, static_cast<int>(left.count()) + 1))
            return false;
        bool all = true;
        for (const std::string& w : wanted)
            all = all && line.find(w) != std::string::npos;
        if (all)
            return true;
    }
}

bool WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result counts because buffered text may fail only then.
    return std::fclose(file) == 0 && ok;
}

LocalCallCentre::LocalCallCentre(const std::string& home, const CallCentreOptions& options)
    : m_home(home), m_dataDir(home + "/Documents/vlBrowser"), m_host(options.host)
{
    // mkdir fails on an existing directory, so a home serves one call centre only.
    if (mkdir((home + "/Documents").c_str(), 0700) != 0 || mkdir(m_dataDir.c_str(), 0700) != 0)
        return;
    m_localPort = FreePort(SOCK_DGRAM);
    m_udp = std::make_unique<PeerProcess>(PeerScript("callcenter_peer.py"));
    if (!m_udp->Ready())
        return;

    std::vector<std::string> officeArgs = {"--user",       kUser,
                                           "--password",   options.officePassword,
                                           "--phone",      "",
                                           "--fenji",      kFenji,
                                           "--ccip",       "127.0.0.1",
                                           "--serverport", std::to_string(m_udp->Number()),
                                           "--localport",  std::to_string(m_localPort)};
    if (!options.autodial.empty())
        officeArgs.insert(officeArgs.end(), {"--autodial", options.autodial});
    for (const std::string& path : options.slowOffice)
        officeArgs.insert(officeArgs.end(), {"--slow", path + "=10"});
    if (options.publicStartPage)
        officeArgs.push_back("--public-start-page");
    m_office = std::make_unique<PeerProcess>(PeerScript("backoffice_peer.py"), officeArgs);
    if (!m_office->Ready())
        return;

    // Without a cloud peer this just released port stays in app.ini, and ca stays empty.
    std::string cloudHost = m_host + ":" + std::to_string(FreePort(SOCK_STREAM));
    std::string ca;
    if (options.cloud != CloudMode::Unreachable) {
        const std::string answer = options.cloud == CloudMode::Lan
                                       ? "host=" + OfficeHost() + ",version=1"
                                       : "msg='SUCCESS',host=" + OfficeHost() +
                                             ",ccip=127.0.0.1,serverport=" + std::to_string(m_udp->Number()) +
                                             ",localport=" + std::to_string(m_localPort);
        m_cloud = std::make_unique<PeerProcess>(
            PeerScript("cloud_peer.py"),
            std::vector<std::string>{"--ca-dir", home + "/ca", "--cert-name", m_host, "--cert-name", "localhost",
                                     "--route", "/mcall/callcenter/call={\"body\": \"" + answer + "\"}"});
        if (!m_cloud->Ready())
            return;
        cloudHost = m_host + ":" + std::to_string(m_cloud->Number());
        ca = m_cloud->Text("ca");
    }
    // The && order creates each directory before what goes inside it. The return keeps the fuller
    // app.ini below from replacing this one, which leaves out ca_file on purpose.
    if (options.fleetDefaults) {
        m_bReady = mkdir((home + "/etc").c_str(), 0755) == 0 && mkdir((home + "/etc/vlbrowser").c_str(), 0755) == 0 &&
                   WriteText(SystemIni(), "[CFG]\ncloud_host=127.0.0.1:" + std::to_string(FreePort(SOCK_STREAM)) +
                                              "\nca_file=" + ca + "\n") &&
                   WriteText(m_dataDir + "/app.ini", "[CFG]\ndebug=0\ncloud_host=" + cloudHost + "\n");
        return;
    }
    m_bReady = WriteText(m_dataDir + "/app.ini", "[CFG]\ndebug=0\ncloud_host=" + cloudHost +
                                                     "\ncloud_test_host=" + cloudHost + "\nca_file=" + ca + "\n");
}

std::string LocalCallCentre::OfficeHost() const
{
    return m_host + ":" + std::to_string(m_office->Number());
}

// Works once per home: CREATE TABLE fails if the table is already there, and the result is then
// false.
bool LocalCallCentre::RememberAccount(bool autoLogin) const
{
    sqlite3* db = nullptr;
    if (sqlite3_open((m_dataDir + "/main.db").c_str(), &db) != SQLITE_OK)
        return false;
    const std::string sql =
        "CREATE TABLE [accounts] ([schoolid] VARCHAR(64) DEFAULT(''),[uname] VARCHAR(256) NOT NULL DEFAULT(''),"
        "[password] VARCHAR(256) DEFAULT(''),[autologin] INTEGER(4) DEFAULT 0,[savepwd] INTEGER(4) DEFAULT 0,"
        "[lasttime] BIGINT(128) DEFAULT 0,CONSTRAINT[] PRIMARY KEY([uname]));"
        "INSERT INTO accounts (schoolid, uname, password, autologin, savepwd, lasttime) VALUES ('" +
        kCompany + "', '" + kUser + "', '" + kPassword + "', " + (autoLogin ? "1" : "0") + ", 1, 1700000000);";
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool LocalCallCentre::WriteUserSettings() const
{
    // The file is named after the user, here agent01.ini, and localip takes the back office's host
    // with its port.
    return WriteText(m_dataDir + "/" + kUser + ".ini", "[MAIN]\nccip=127.0.0.1\nlocalip=" + OfficeHost() +
                                                           "\nserverport=" + std::to_string(m_udp->Number()) +
                                                           "\nlocalport=" + std::to_string(m_localPort) + "\n");
}

std::map<std::string, std::string> LocalCallCentre::Environment(const std::string& display) const
{
    std::map<std::string, std::string> environment = HomeEnvironment(m_home);
    // insert leaves existing keys alone, so a value already set by HomeEnvironment would win over
    // these.
    environment.insert({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"VLBROWSER_SYSTEM_CONFIG", SystemIni()}});
    return environment;
}
