#pragma once

#include <string>

// The administrator's defaults: section CFG of /etc/vlbrowser/app.ini (or $VLBROWSER_SYSTEM_CONFIG), the
// same keys as the user's app.ini. A key missing from the user's file is read there, then takes its
// built-in default; the user's file wins, except over a key of section [LOCKED] there, which wins over
// everything (storage/settinglayers.h). The file is only ever read.
std::wstring SystemAppIniPath();

// Creates "app.ini" in the data directory with CFG/debug=0 when it is missing and the administrator's
// defaults do not set debug, then sets g_bDebug from it (the administrator's defaults stand in for a key the
// user's file lacks).
void ReadAppConfig();
// The debug flag that the settings in effect give, read without writing anything.
bool DebugSettingOn();

// A value of the administrator's [LOCKED], else of section CFG of "app.ini", else of the administrator's
// defaults, else its built-in default: cloud_host, cloud_test_host, ca_file, test_marker, deskphone_user,
// deskphone_password, update_allow_http, update, proxy.
// An unknown key is a programming error and aborts.
std::wstring AppSetting(const std::wstring& key);

// The per-user files of a login name in the data directory: "<name>.ini" and "<name>.cookie".
// Ordinary names map as they are. A name that could reach outside the data directory or collide with
// one that does ("/", "\", "%" or a leading ".") has those characters written as %2F, %5C, %25 and %2E.
// A name whose file would be one of the program's own ("app" for app.ini, "temp_cookie_ff" for the working
// cookie file) has its first character written the same way ("%61pp.ini").
std::wstring UserFilePath(const std::wstring& loginName, const std::wstring& suffix);
std::wstring UserIniPath(const std::wstring& loginName);
