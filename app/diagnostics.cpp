/*
 * Gathers the state of an installation into one compressed tar archive and prints a verdict for
 * each check. RunDiagnostics first sets the process globals that the helpers rely on, such as
 * g_strDataDir and g_bDebug, then runs the checks, collects the log files and puts the summary and
 * the settings in front of them. A failed check is only a line in the summary: the exit status
 * depends on the archive alone.
 */
#include "app/diagnostics.h"

#include "base/fileutil.h"
#include "base/log.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/tararchive.h"
#include "base/textconv.h"
#include "net/proxysetting.h"
#include "net/reachability.h"
#include "platform/filesystem.h"
#include "platform/logfiles.h"
#include "platform/profile.h"
#include "platform/programdirs.h"
#include "platform/udproute.h"
#include "storage/accountstore.h"
#include "storage/appconfig.h"
#include "storage/logsetup.h"
#include "storage/settinglayers.h"

#include <curl/curl.h>

#include <ctime>
#include <set>
#include <vector>

namespace {

// Serves both as the number of upgrade log names to look for and as the keepDays of the operations
// log, so both kinds cover the same span.
constexpr int kLogDays = 3;

// One line of the summary, put together as "name: verdict - words".
struct SCheck
{
    std::string name;
    std::string verdict; // "ok", "failed" or "skipped"
    std::string words;
};

// A proxy URL with its credentials replaced, so that the password never leaves the machine.
std::wstring WithoutCredentials(const std::wstring& url)
{
    const size_t scheme = url.find(L"://");
    const size_t start = scheme == std::wstring::npos ? 0 : scheme + 3;
    const size_t at = url.find(L'@', start);
    if (at == std::wstring::npos || url.find(L'/', start) < at)
        return url;
    return url.substr(0, start) + L"(credentials set)" + url.substr(at);
}

// Decides by key what settings.txt shows. A key without a case here is written with its plain
// value, so a new setting that holds a secret needs its own case.
std::wstring ShownValue(const std::wstring& key, const std::wstring& value)
{
    if (key == L"deskphone_password")
        return value.empty() ? L"(empty)" : L"set";
    if (key == L"proxy")
        return WithoutCredentials(value);
    return value;
}

// Walks the table of built-in settings and asks for the value in effect of each, so a key that
// stands only in an app.ini and not in the table does not appear. g_strDataDir must be set before
// the call.
std::string SettingsText()
{
    std::wstring text = L"user file: " + g_strDataDir + L"app.ini" +
                        (FileExists(g_strDataDir + L"app.ini") ? L"" : L" (none)") + L"\nadministrator's file: " +
                        SystemAppIniPath() + (FileExists(SystemAppIniPath()) ? L"" : L" (none)") + L"\n\n";
    for (const SBuiltInSetting& builtIn : BuiltInSettings()) {
        const SSettingValue setting = EffectiveSetting(builtIn.key);
        text += std::wstring(builtIn.key) + L" = " + ShownValue(builtIn.key, setting.value) + L"  [" +
                SettingSourceName(setting.source) + L"]\n";
    }
    return Utf8FromWide(text);
}

// The day files of the operations log and the upgrade log of today and the two days before, from the
// folders they may be in.
void AddLogs(std::time_t now, std::vector<STarMember>& members)
{
    std::set<std::string> upgradeNames;
    for (int day = 0; day < kLogDays; ++day)
        upgradeNames.insert(FormatLocalTime(now - static_cast<std::time_t>(day) * 86400, "_log_%Y-%m-%d.txt"));
    const std::string logFolder = platform::OperationsLogFolder();
    // A set, so that one path serving as both program folder and log folder is read once. Entry
    // names are appended to these paths as they are, so each path has to end in a separator.
    std::set<std::string> folders = {Utf8FromWide(GetProgramDir())};
    if (!logFolder.empty())
        folders.insert(logFolder);
    std::set<std::string> taken;
    for (const std::string& folder : folders) {
        for (const platform::SFolderEntry& entry : platform::FolderEntries(folder)) {
            // rfind from position 0 can match only at the start, which makes it a prefix test.
            const bool opLog = entry.name.rfind("vlBrowser-", 0) == 0 && entry.name.size() > 4 &&
                               entry.name.compare(entry.name.size() - 4, 4, ".log") == 0 &&
                               !OpLogFileExpired(entry.name, now, kLogDays);
            const bool upgradeLog = upgradeNames.count(entry.name) > 0;
            // The insert comes last, so only names of wanted log files enter the set. A day file
            // that lies in both folders goes into the archive once, from the folder whose path
            // sorts first.
            if (entry.isFolder || !(opLog || upgradeLog) || !taken.insert(entry.name).second)
                continue;
            // The member carries the time of the run, not the log file's own time. A file that
            // cannot be read is left out and is not counted in the "logs" line either.
            STarMember member{"logs/" + entry.name, "", now};
            if (ReadWholeFile(folder + entry.name, member.content))
                members.push_back(member);
        }
    }
}

// How the checks reach a server, as the program's own requests do.
std::string Road()
{
    const SProxySetting proxy = ProxyInEffect();
    switch (proxy.mode) {
    case SProxySetting::EMode::Fixed:
        return " (through the proxy " + proxy.HostPort() + ")";
    case SProxySetting::EMode::None:
        return " (direct: proxy none)";
    case SProxySetting::EMode::System:
        break;
    }
    // System mode adds nothing to the check's words; only a fixed proxy or an explicit "none" is
    // named.
    return "";
}

// Checks the host of the current mode, so g_bDebug must be set before the call. A placeholder host
// fails before any attempt to reach it, and the words then name the key to set.
SCheck CloudCheck()
{
    const wchar_t* key = g_bDebug ? L"cloud_test_host" : L"cloud_host";
    const std::wstring host = AppSetting(key);
    SCheck check{"cloud host " + Utf8FromWide(host), "failed", ""};
    if (IsPlaceholderHost(host)) {
        check.words = "the built-in placeholder, not a real host: set " + Utf8FromWide(key) + " in [CFG] of " +
                      Utf8FromWide(SystemAppIniPath());
        return check;
    }
    const SReachability reach = CheckServerReachable(Utf8FromWide(host), true);
    check.verdict = reach.ok ? "ok" : "failed";
    check.words = reach.words + Road();
    return check;
}

// The back office and the call-centre server that the last sign-in on this machine stored.
void LastAgentChecks(std::vector<SCheck>& checks)
{
    const std::string user = LastUsedAccountName();
    const std::wstring ini = user.empty() ? std::wstring() : UserIniPath(WideFromUtf8(user));
    // Either way two entries are added, one for the back office and one for the call-centre
    // server, so the summary has both lines even when nobody has signed in.
    if (user.empty() || !FileExists(ini)) {
        const std::string why =
            user.empty() ? "no agent has signed in on this machine" : "the agent " + user + " has no stored settings";
        checks.push_back({"back office", "skipped", why});
        checks.push_back({"call-centre server", "skipped", why});
        return;
    }
    const auto read = [&ini](const wchar_t* key) {
        return Utf8FromWide(platform::ReadProfileString(ini, L"MAIN", key, L""));
    };
    const std::string office = read(L"localip");
    SCheck officeCheck{"back office " + office + " (of " + user + ")", "failed", ""};
    if (office.empty()) {
        officeCheck.verdict = "skipped";
        officeCheck.words = "none stored";
    } else {
        const SReachability reach = CheckServerReachable(office, false);
        officeCheck.verdict = reach.ok ? "ok" : "failed";
        officeCheck.words = reach.words + Road();
    }
    checks.push_back(officeCheck);

    const std::string server = read(L"ccip") + ":" + read(L"serverport");
    // An empty problem text means that a route was found. atoi turns a missing or non-numeric port
    // into 0.
    const std::string problem = platform::UdpRouteProblem(read(L"ccip"), std::atoi(read(L"serverport").c_str()));
    checks.push_back({"call-centre server " + server + " (of " + user + ", UDP)", problem.empty() ? "ok" : "failed",
                      problem.empty() ? "a route exists (UDP: the line registration shows whether it answers)"
                                      : "no route (" + problem + ")"});
}

} // namespace

// The name has no folder, so the archive goes to the current directory. Two runs on the same local
// day get the same name.
std::string DefaultDiagnosticsArchiveName()
{
    return FormatLocalTime(std::time(nullptr), "vlbrowser-diagnostics-%Y-%m-%d.tar.gz");
}

int RunDiagnostics(const std::string& archivePath, std::ostream& out, std::ostream& err)
{
    // The process state start-up would set, without creating or writing anything.
    g_strProgramDir = GetProgramDir();
    // Set before g_strDbPath, which is built from it, and before SettingsText, which looks for the
    // user's app.ini there.
    g_strDataDir = GetDocumentsDir() + L"vlBrowser/";
    g_strDbPath = Utf8FromWide(g_strDataDir) + "main.db";
    g_bDebug = DebugSettingOn();
    // One moment for the whole run: it selects the log days and stamps the summary and the
    // members, so they agree even when the checks run past midnight.
    const std::time_t now = std::time(nullptr);

    std::vector<SCheck> checks;
    checks.push_back({"version", "ok", "vlBrowser " + g_version});
    checks.push_back({"settings", "ok", "every key with its source in settings.txt"});
    // The checks have to lie between this call and the cleanup. main returns after this mode, so
    // InitInstance and its own libcurl set-up do not run as well.
    curl_global_init(CURL_GLOBAL_ALL);
    checks.push_back(CloudCheck());
    LastAgentChecks(checks);
    curl_global_cleanup();

    std::vector<STarMember> members;
    AddLogs(now, members);
    // Has to come before summary.txt and settings.txt join members, or they would be counted as
    // day files.
    checks.push_back({"logs", members.empty() ? "skipped" : "ok",
                      std::to_string(members.size()) + " day files of the last " + std::to_string(kLogDays) + " days"});

    std::string summary = "vlBrowser " + g_version + " diagnostics of " + FormatLocalTime(now, "%Y-%m-%d %H:%M:%S") +
                          (g_bDebug ? " (debug is set: test hosts)" : "") + "\n\n";
    // Nothing is printed until the last check is done, so one slow server holds back all the
    // lines. The same text goes to out and into summary.txt.
    for (const SCheck& check : checks) {
        const std::string line = check.name + ": " + check.verdict + " - " + check.words + "\n";
        summary += line;
        out << line;
    }
    // Possible only now, as the summary needs every verdict. Placed at the front, so the archive
    // opens with the verdicts and the settings and the logs follow.
    members.insert(members.begin(), {{"summary.txt", summary, now}, {"settings.txt", SettingsText(), now}});

    std::string archive;
    platform::CNewFile file(archivePath);
    // Evaluated left to right and stopped at the first failure: the archive is built completely in
    // memory before any byte goes to the file, and Finish comes last, with a mode that lets only
    // the owner read it.
    if (!BuildTarGz(members, archive) || !file.IsOpen() || !file.Write(archive.data(), archive.size()) ||
        !file.Finish(0600)) {
        err << "vlBrowser: the diagnostics archive " << archivePath << " could not be written\n";
        return 1;
    }
    out << "written: " << archivePath << "\n";
    return 0;
}
