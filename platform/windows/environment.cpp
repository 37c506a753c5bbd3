#include "platform/environment.h"

#include "base/textconv.h"
#include "platform/windows/knownfolders.h"

#include <knownfolders.h>

#include <cstdlib>

namespace platform {

bool DisplayConfigured()
{
    // A service's window station is invisible: there is no desktop to show a window on.
    USEROBJECTFLAGS flags{};
    const HWINSTA station = GetProcessWindowStation();
    return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

std::string SystemConfigFile()
{
    if (const wchar_t* path = _wgetenv(L"VLBROWSER_SYSTEM_CONFIG"); path && *path)
        return Utf8FromWide(path);
    return win::KnownFolder(FOLDERID_ProgramData) + "/vlBrowser/app.ini";
}

bool SetEnvironmentValue(const std::string& name, const std::string& value)
{
    // The C library keeps a copy of its own that std::getenv reads; _wputenv_s changes both it and Windows'.
    return _wputenv_s(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str()) == 0;
}

} // namespace platform
