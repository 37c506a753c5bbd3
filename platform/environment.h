#pragma once

#include <string>

namespace platform {

// Whether the environment names a display to run on: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set
// and not empty.
bool DisplayConfigured();

// The administrator's defaults for app.ini: $VLBROWSER_SYSTEM_CONFIG when set and not empty (tests and
// trials point it elsewhere), else /etc/vlbrowser/app.ini. UTF-8.
std::string SystemConfigFile();

// Sets a variable of this process's environment, as std::getenv and the programs it starts see it; an empty
// value removes the variable. Not while another thread may read the environment. False when it could not be
// changed.
bool SetEnvironmentValue(const std::string& name, const std::string& value);

} // namespace platform
