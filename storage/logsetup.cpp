/*
 * Sets up the logs at start-up and writes their first lines. OpenOperationsLog creates the folder,
 * removes expired files, publishes the folder in g_strLogFolder and installs the two writers;
 * LogStartUp then reports the settings in use. g_strProgramDir has to be set before, as it decides
 * where the upgrade log goes, with g_strLogFolder as the fallback.
 */
#include "storage/logsetup.h"

#include "base/log.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/filesystem.h"
#include "platform/logfiles.h"
#include "platform/profile.h"
#include "platform/programdirs.h"
#include "storage/appconfig.h"
#include "storage/settinglayers.h"

#include <cwctype>
#include <mutex>

namespace {

std::mutex g_folderMutex;
std::string g_strLogFolder; // UTF-8, guarded by g_folderMutex

} // namespace

// Compares the host without port, letter case and trailing dots: "Cloud.INVALID.:443" becomes
// "cloud.invalid" and matches. The dot before the suffix is required, so "notinvalid" does not.
bool IsPlaceholderHost(const std::wstring& hostAndPort)
{
    std::wstring host = hostAndPort.substr(0, hostAndPort.find(L':'));
    for (wchar_t& c : host)
        c = static_cast<wchar_t>(std::towlower(c));
    while (!host.empty() && host.back() == L'.')
        host.pop_back();
    const std::wstring tld = L"invalid";
    return host == tld || (host.size() > tld.size() &&
                           host.compare(host.size() - tld.size() - 1, std::wstring::npos, L"." + tld) == 0);
}

void OpenOperationsLog(std::time_t now)
{
    const std::string folder = platform::OperationsLogFolder();
    // On this return g_strLogFolder stays empty and neither writer is installed.
    if (folder.empty() || !platform::MakeFolderPath(folder, 0700))
        return;
    // Upgrade logs land in this folder too when the program folder cannot take them, so a file
    // goes when either expiry test says so.
    for (const platform::SFolderEntry& entry : platform::FolderEntries(folder))
        if (!entry.isFolder &&
            (OpLogFileExpired(entry.name, now) || UpgradeLogFileExpired(entry.name, now, kOpLogKeepDays)))
            platform::RemoveFile(folder + entry.name);
    {
        // The lock covers the assignment only: UpgradeLogDir below may call OperationsLogDir,
        // which takes the same non-recursive mutex and would deadlock. The assignment must also
        // come before that call, which otherwise gets an empty fallback.
        std::lock_guard<std::mutex> lock(g_folderMutex);
        g_strLogFolder = folder;
    }
    // The writer holds its own copy of the folder, so it outlives this call and appends without
    // taking g_folderMutex.
    SetOpLogWriter([folder](const std::string& fileName, const std::string& line) {
        platform::AppendPrivateFile(folder + fileName, line);
    });
    // The upgrade log is the agent's alone as well, and kept as long as the operations log.
    SetLogAppender(
        [](const std::string& path, const std::string& line) { return platform::AppendPrivateFile(path, line); });
    const std::string upgradeFolder = Utf8FromWide(UpgradeLogDir());
    // Equal folders were already swept above; only an upgrade log in the program folder needs this
    // second pass. Operations log names are not looked for there.
    if (!upgradeFolder.empty() && upgradeFolder != folder)
        for (const platform::SFolderEntry& entry : platform::FolderEntries(upgradeFolder))
            if (!entry.isFolder && UpgradeLogFileExpired(entry.name, now, kOpLogKeepDays))
                platform::RemoveFile(upgradeFolder + entry.name);
}

std::wstring OperationsLogDir()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return WideFromUtf8(g_strLogFolder);
}

std::wstring UpgradeLogDir()
{
    // A folder of the package manager takes no file of the program's, even where root could write it.
    if (!InstalledByPackageManager(g_strProgramDir) && platform::FolderWritable(Utf8FromWide(g_strProgramDir)))
        return g_strProgramDir;
    return OperationsLogDir();
}

void LogStartUp()
{
    OpLog(L"vlBrowser %s started", WideFromUtf8(g_version));
    const std::wstring systemIni = SystemAppIniPath();
    OpLog(L"settings: %s%s, administrator's defaults: %s%s", g_strDataDir, L"app.ini", systemIni,
          FileExists(systemIni) ? L"" : L" (none)");
    for (const std::wstring& file : {systemIni, g_strDataDir.empty() ? std::wstring() : g_strDataDir + L"app.ini"}) {
        const std::string problem = platform::ProfileFileProblem(file);
        if (!problem.empty())
            OpLog(L"%s was not read: %s; its keys take their defaults", file, WideFromUtf8(problem));
    }
    std::wstring locked;
    for (const std::wstring& name : LockedSettingKeys())
        locked += (locked.empty() ? L"" : L", ") + name;
    if (!locked.empty())
        OpLog(L"settings locked by the administrator ([LOCKED] of %s): %s", systemIni, locked);
    // The key is kept beside the host so that the warning below names the setting in effect: with
    // debug set it tells the reader to change cloud_test_host.
    const wchar_t* key = g_bDebug ? L"cloud_test_host" : L"cloud_host";
    const std::wstring host = AppSetting(key);
    OpLog(L"cloud host: %s (%s)", host, g_bDebug ? L"test host, debug is set" : L"production host");
    if (IsPlaceholderHost(host))
        OpLog(L"the cloud host %s is the built-in placeholder, not a real host: no cloud sign-in or version check "
              L"can succeed and every agent stays offline; set %s in section [CFG] of %s",
              host, key, systemIni);
}
