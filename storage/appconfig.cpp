#include "storage/appconfig.h"

#include "storage/datafiles.h"
#include "storage/settinglayers.h"

#include "base/fileutil.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/profile.h"

#include <cwctype>

namespace {

std::wstring AppIniPath()
{
    return g_strDataDir.empty() ? std::wstring() : g_strDataDir + kAppIniName;
}

// Parses the way _wtoi does: leading blanks, an optional sign, digits; anything else ends the number.
long ParseLeadingInteger(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > 1000000000L)
            break; // big enough to be "not 0"
    }
    return negative ? -value : value;
}

} // namespace

std::wstring SystemAppIniPath()
{
    return WideFromUtf8(platform::SystemConfigFile());
}

void ReadAppConfig()
{
    // A new user's file takes only what the administrator has not set (locked or as a default), so that the
    // administrator's debug keeps working until the user's file sets it.
    const std::wstring path = AppIniPath();
    if ((path.empty() || !FileExists(path)) && !SettingLocked(L"debug") &&
        !platform::ProfileHasKey(SystemAppIniPath(), L"CFG", L"debug"))
        platform::WriteProfileString(path, L"CFG", L"debug", L"0");
    g_bDebug = DebugSettingOn();
}

bool DebugSettingOn()
{
    return ParseLeadingInteger(EffectiveSetting(L"debug").value) != 0;
}

std::wstring AppSetting(const std::wstring& key)
{
    return EffectiveSetting(key).value;
}

std::wstring UserFilePath(const std::wstring& loginName, const std::wstring& suffix)
{
    std::wstring name;
    for (size_t i = 0; i < loginName.size(); ++i) {
        const wchar_t c = loginName[i];
        if (c == L'/')
            name += L"%2F";
        else if (c == L'\\')
            name += L"%5C";
        else if (c == L'%')
            name += L"%25";
        else if (c == L'.' && i == 0)
            name += L"%2E";
        else if (c != L'\0')
            name += c;
    }
    // A name whose .ini or .cookie file would be one of the program's own files ("app" and app.ini, say)
    // has its first character escaped too; "%" never stands in an ordinary name, so nothing collides.
    if (IsProgramFileName(name + L".ini") || IsProgramFileName(name + L".cookie")) {
        static const wchar_t kHex[] = L"0123456789ABCDEF";
        // A wchar_t, which clang-tidy 14 takes for a signed char.
        const unsigned first = static_cast<unsigned>(name[0]); // NOLINT(bugprone-signed-char-misuse)
        name.replace(0, 1, std::wstring{L'%', kHex[(first >> 4) & 0xF], kHex[first & 0xF]});
    }
    return g_strDataDir + name + suffix;
}

std::wstring UserIniPath(const std::wstring& loginName)
{
    return UserFilePath(loginName, L".ini");
}
