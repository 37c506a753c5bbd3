#include "ui/upgradeoffer.h"

#include "base/log.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/logfiles.h"
#include "storage/logsetup.h"
#include "ui/messagebox.h"

bool DeclineUpgradeThatCannotBeInstalled(platform::WindowHandle owner)
{
    if (platform::FolderWritable(Utf8FromWide(g_strProgramDir)))
        return false;
    // The package's address is what an administrator needs to fetch the new version.
    const std::wstring url = WideFromUtf8(g_strUpdateUrl);
    WriteLog(UpgradeLogDir(), L"程序目录不可写，不下载升级包，由管理员安装新版本-%s-%s", g_strProgramDir, url);
    OpLog(L"upgrade not downloaded: this user cannot write the program folder %s (a system install); the agent is "
          L"told that the administrator installs the new version, package %s",
          g_strProgramDir, url);
    g_strUpdateUrl.clear();
    ShowMessageBox(owner, L"发现新版本，请联系管理员安装。", MB_TYPE_OK);
    return true;
}
