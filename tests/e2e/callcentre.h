#pragma once

#include "tests/support/peerprocess.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The demo account of the local call centre.
extern const std::string kCompany;
extern const std::string kUser;
extern const std::string kPassword;
extern const std::string kFenji;

enum class CloudMode
{
    Direct,     // the cloud answers with the call-centre data and the back-office host
    Lan,        // the cloud sends the program to the call centre's LAN server (the back office)
    Unreachable // nothing listens on the cloud's port
};

struct CallCentreOptions
{
    CloudMode cloud = CloudMode::Direct;
    std::string officePassword = kPassword; // what the back office accepts
    std::string autodial;                   // qlt: URL the start page opens once
    bool publicStartPage = false;           // the start page without sign-in (for a bare browser)
    std::vector<std::string> slowOffice;    // back-office paths that answer 10 s late, each attempt
    // The administrator's defaults file (SystemIni) holds the cloud's CA and a cloud host nothing listens
    // on; the user's app.ini holds only debug and the right cloud host. The road then works only when a
    // key missing from the user's file comes from the defaults file and the user's key wins over it.
    bool fleetDefaults = false;
    // The address the program is given for the back office and the cloud (their certificate names it too).
    // The peers listen on VL_PEER_HOST (127.0.0.1 by default), which a network-namespace road sets; an
    // address that only a proxy maps onto theirs makes every direct request fail.
    std::string host = "127.0.0.1";
};

// A call centre on 127.0.0.1 for whole-program runs: the call-centre server (UDP), the back office (which
// also answers LAN sign-ins) and the cloud sign-in and update services over HTTPS, with the data
// directory of a fresh home pointing at them.
class LocalCallCentre
{
public:
    LocalCallCentre(const std::string& home, const CallCentreOptions& options);

    // Every peer started and the data directory written.
    bool Ready() const { return m_bReady; }

    PeerProcess& Udp() { return *m_udp; }
    PeerProcess& Office() { return *m_office; }
    // Null when the cloud is unreachable.
    PeerProcess* Cloud() { return m_cloud.get(); }
    std::string OfficeHost() const;
    int LocalPort() const { return m_localPort; }
    const std::string& DataDir() const { return m_dataDir; }
    // The administrator's defaults file the program is pointed at (VLBROWSER_SYSTEM_CONFIG); it exists
    // only with fleetDefaults, so that no run depends on the machine's /etc/vlbrowser/app.ini.
    std::string SystemIni() const { return m_home + "/etc/vlbrowser/app.ini"; }
    // The operations log's folder of the run (the home's ~/.local/state/vlBrowser/).
    std::string LogDir() const { return m_home + "/.local/state/vlBrowser/"; }

    // The account the login window offers first, password remembered in the plain form of earlier
    // versions.
    bool RememberAccount(bool autoLogin) const;
    // The per-user settings an earlier sign-in left, for an offline sign-in.
    bool WriteUserSettings() const;

    // The environment of a program run on display against this call centre.
    std::map<std::string, std::string> Environment(const std::string& display) const;

private:
    std::string m_home;
    std::string m_dataDir;
    std::string m_host;
    int m_localPort = 0;
    bool m_bReady = false;
    std::unique_ptr<PeerProcess> m_udp;
    std::unique_ptr<PeerProcess> m_office;
    std::unique_ptr<PeerProcess> m_cloud;
};

// A port nothing listens on right now (type SOCK_DGRAM or SOCK_STREAM).
int FreePort(int type);
// One datagram to 127.0.0.1:port.
void SendDatagram(int port, const std::string& text);
// Reads the peer's lines until one contains every wanted text (returned in line); false after seconds.
bool WaitForLine(PeerProcess& peer, const std::vector<std::string>& wanted, std::string& line, int seconds = 60);
bool WriteText(const std::string& path, const std::string& text);
