#pragma once

#include <string>

// Process-wide values. No lock guards them: each is written before its readers run, and workers write
// before they post the window message that makes a window read.
extern const std::string g_version;
extern const std::string g_strSignInVersion;
extern const std::wstring g_strAppTitle;
extern std::wstring g_strProgramDir;
extern std::wstring g_strDataDir;
extern std::wstring g_strDownloadDir;
extern std::wstring g_strTempDir;
extern const std::wstring g_strUpdateFile;
extern const std::wstring g_strUpgradeExe; // the updater's executable name on this platform
extern const std::wstring g_strBrowserExe; // the browser's executable name on this platform
extern std::string g_strDbPath;
extern bool g_bDebug;
extern bool g_bOnline;
extern std::string g_strUpdateUrl;

// The signed-in agent and the call-centre endpoints; UTF-8 texts, empty until a sign-in fills them.
struct SSessionInfo
{
    std::string companyid;
    std::string loginname;
    std::string password;
    std::string ccip;
    std::string serverport;
    std::string localport;
    std::string host;
    std::string phone;
    std::string fenji;
};

extern SSessionInfo SessionInfo;
