/*
 * Resolves a configuration key by trying up to three ini file sections in turn and falling back to
 * a compiled-in table. The table also defines which keys exist, so a key outside it ends the
 * process even if a file sets it. Presence decides between layers, not content: an empty value in
 * a stronger layer still hides the weaker ones.
 */
#include "storage/settinglayers.h"

#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "storage/datafiles.h"

#include <cstdio>
#include <cstdlib>

namespace {

// No value read from a profile file holds a line break, so this default tells a missing key from an
// empty value.
const wchar_t kMissing[] = L"\n";

// On a missing key, value is left holding the line-break marker, so callers may use it only after
// true.
bool ReadPresent(const std::wstring& path, const wchar_t* section, const std::wstring& key, std::wstring& value)
{
    if (path.empty())
        return false;
    value = platform::ReadProfileString(path, section, key, kMissing);
    return value != kMissing;
}

std::wstring SystemIniPath()
{
    return WideFromUtf8(platform::SystemConfigFile());
}

// An empty path makes ReadPresent skip this layer; the bare file name would be looked up in the
// working directory.
std::wstring UserAppIniPath()
{
    return g_strDataDir.empty() ? std::wstring() : g_strDataDir + kAppIniName;
}

const SBuiltInSetting& BuiltInSetting(const std::wstring& key)
{
    for (const SBuiltInSetting& setting : BuiltInSettings())
        if (key == setting.key)
            return setting;
    std::fprintf(stderr, "AppSetting: unknown setting %s\n", Utf8FromWide(key).c_str());
    std::abort();
}

} // namespace

const std::vector<SBuiltInSetting>& BuiltInSettings()
{
    // Built on the first call and kept for the life of the process, which is what lets
    // BuiltInSetting hand out references into it.
    static const std::vector<SBuiltInSetting> settings = {
        {L"debug", L"0"},
        {L"cloud_host", L"cloud.vlbrowser.invalid"},
        {L"cloud_test_host", L"cloud-test.vlbrowser.invalid"},
        {L"ca_file", L""},
        {L"test_marker", WideFromUtf8(platform::HomeDirectory()) + L"/qlt.txt"},
        {L"deskphone_user", L"admin"},
        {L"deskphone_password", L"pelto"},
        {L"update_allow_http", L"0"},
        {L"update", L"auto"},
        {L"proxy", L""},
    };
    return settings;
}

SSettingValue EffectiveSetting(const std::wstring& key)
{
    const SBuiltInSetting& builtIn = BuiltInSetting(key);
    const std::wstring systemIni = SystemIniPath();
    SSettingValue setting;
    // Each failed read leaves the marker in setting.value; the next read overwrites it, and the
    // last branch replaces the whole struct.
    if (ReadPresent(systemIni, L"LOCKED", key, setting.value))
        setting.source = ESettingSource::Locked;
    else if (ReadPresent(UserAppIniPath(), L"CFG", key, setting.value))
        setting.source = ESettingSource::User;
    else if (ReadPresent(systemIni, L"CFG", key, setting.value))
        setting.source = ESettingSource::Defaults;
    else
        setting = {builtIn.value, ESettingSource::BuiltIn};
    return setting;
}

bool SettingLocked(const std::wstring& key)
{
    std::wstring value;
    // Going through BuiltInSetting makes an unknown key abort here too, instead of passing for an
    // unlocked one.
    return ReadPresent(SystemIniPath(), L"LOCKED", BuiltInSetting(key).key, value);
}

std::vector<std::wstring> LockedSettingKeys()
{
    std::vector<std::wstring> keys;
    for (const SBuiltInSetting& setting : BuiltInSettings())
        if (SettingLocked(setting.key))
            keys.emplace_back(setting.key);
    return keys;
}

const wchar_t* SettingSourceName(ESettingSource source)
{
    switch (source) {
    case ESettingSource::Locked:
        return L"locked";
    case ESettingSource::User:
        return L"user";
    case ESettingSource::Defaults:
        return L"defaults";
    case ESettingSource::BuiltIn:
        break;
    }
    return L"built-in";
}
