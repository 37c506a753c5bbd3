/*
 * Settles an offered upgrade from the effective setting: anything but "notify" or "off" returns
 * early with the package URL untouched, while those two log the URL, clear it and return true.
 */
#include "ui/updatecontrol.h"

#include "base/log.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "storage/logsetup.h"
#include "storage/settinglayers.h"
#include "ui/messagebox.h"

#include <cwctype>

bool DeclineUpgradeBySetting(platform::WindowHandle owner)
{
    const SSettingValue setting = EffectiveSetting(L"update");
    std::wstring value = setting.value;
    // Only the copy is lowered, so "Notify" matches "notify" while the log of an unknown value
    // still shows it as it was written.
    for (wchar_t& c : value)
        c = static_cast<wchar_t>(std::towlower(c));
    if (value != L"notify" && value != L"off") {
        if (value != L"auto")
            OpLog(L"the setting update=%s (%s) is none of auto, notify, off: the upgrade goes on as with auto",
                  setting.value, SettingSourceName(setting.source));
        return false;
    }
    // The package's address is what an administrator needs to fetch the new version.
    const std::wstring url = WideFromUtf8(g_strUpdateUrl);
    WriteLog(UpgradeLogDir(), L"升级设置为%s，不下载升级包-%s", value, url);
    OpLog(L"upgrade not downloaded: the setting update is %s (%s)%s, package %s", value,
          SettingSourceName(setting.source), value == L"notify" ? L"; the agent is told" : L"", url);
    // Cleared before the modal box opens, so the offer is already gone while the box waits for its
    // answer.
    g_strUpdateUrl.clear();
    if (value == L"notify")
        ShowMessageBox(owner, L"发现新版本，请联系管理员安装。", MB_TYPE_OK);
    return true;
}
