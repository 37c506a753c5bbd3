#include "base/processstate.h"

const std::string g_strSignInVersion = "1";
const std::wstring g_strAppTitle = L"VelorQuillet浏览器";
std::wstring g_strProgramDir;
std::wstring g_strDataDir;
std::wstring g_strDownloadDir;
std::wstring g_strTempDir;
const std::wstring g_strUpdateFile = L"update.txt";
const std::wstring g_strUpgradeExe = L"upgrade";
const std::wstring g_strBrowserExe = L"vlBrowser";
std::string g_strDbPath;
bool g_bDebug = false;
bool g_bOnline = true;
std::string g_strUpdateUrl;
SSessionInfo SessionInfo;
