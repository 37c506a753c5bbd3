#pragma once

#include <string>
#include <vector>

// Where the value in effect of a key of section CFG comes from, strongest first: section [LOCKED] of the
// administrator's file (it wins over everything and is never written into the user's file), the user's
// app.ini, section [CFG] of the administrator's file, the built-in table.
enum class ESettingSource
{
    Locked,
    User,
    Defaults,
    BuiltIn
};

struct SSettingValue
{
    std::wstring value;
    ESettingSource source = ESettingSource::BuiltIn;
};

struct SBuiltInSetting
{
    const wchar_t* key;
    std::wstring value;
};

// Every key of section CFG with its built-in default, in the order of the settings table.
const std::vector<SBuiltInSetting>& BuiltInSettings();

// The value in effect of a key of the settings table and its source. An unknown key is a programming
// error and aborts.
SSettingValue EffectiveSetting(const std::wstring& key);

// Whether the administrator's [LOCKED] sets the key; the keys of the settings table it sets, in table order.
bool SettingLocked(const std::wstring& key);
std::vector<std::wstring> LockedSettingKeys();

// "locked", "user", "defaults" or "built-in".
const wchar_t* SettingSourceName(ESettingSource source);
