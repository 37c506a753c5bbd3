#include "ui/upgradeoffer.h"

#include "base/log.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/logfiles.h"
#include "platform/programdirs.h"
#include "storage/logsetup.h"
#include "ui/messagebox.h"

bool DeclineUpgradeThatCannotBeInstalled(platform::WindowHandle owner)
{
    // The package's address is what an administrator needs to fetch the new version.
    const std::wstring url = WideFromUtf8(g_strUpdateUrl);
    if (InstalledByPackageManager(g_strProgramDir)) {
        // Whoever runs the program, root included: an update behind the package manager's back would leave
        // files that it no longer knows.
        WriteLog(UpgradeLogDir(), L"程序由软件包安装，不下载升级包，由管理员安装新版本-%s-%s", g_strProgramDir, url);
        OpLog(L"upgrade not downloaded: the program folder %s belongs to the package manager (a system install); "
              L"the agent is told that the administrator installs the new version, package %s",
              g_strProgramDir, url);
    } else if (!platform::FolderWritable(Utf8FromWide(g_strProgramDir))) {
        WriteLog(UpgradeLogDir(), L"程序目录不可写，不下载升级包，由管理员安装新版本-%s-%s", g_strProgramDir, url);
        OpLog(L"upgrade not downloaded: this user cannot write the program folder %s (a system install); the agent "
              L"is told that the administrator installs the new version, package %s",
              g_strProgramDir, url);
    } else {
        return false;
    }
    g_strUpdateUrl.clear();
    ShowMessageBox(owner, L"发现新版本，请联系管理员安装。", MB_TYPE_OK);
    return true;
}
