#include "base/processstate.h"

const std::string g_strSignInVersion = "1";
const std::wstring g_strAppTitle = L"VelorQuillet浏览器";
std::wstring g_strProgramDir;
std::wstring g_strDataDir;
std::wstring g_strDownloadDir;
std::wstring g_strTempDir;
const std::wstring g_strUpdateFile = L"update.txt";
// The build gives the file name suffix of this system's programs (".exe" on Windows, none on Linux).
const std::wstring g_strUpgradeExe = L"upgrade" VL_PROGRAM_SUFFIX;
const std::wstring g_strBrowserExe = L"vlBrowser" VL_PROGRAM_SUFFIX;
std::string g_strDbPath;
bool g_bDebug = false;
bool g_bOnline = true;
std::string g_strUpdateUrl;
SSessionInfo SessionInfo;
