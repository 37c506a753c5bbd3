#pragma once

#include <string>

namespace platform {

// Whether the environment names a display to run on: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set
// and not empty.
bool DisplayConfigured();

// The administrator's defaults for app.ini: $VLBROWSER_SYSTEM_CONFIG when set and not empty (tests and
// trials point it elsewhere), else /etc/vlbrowser/app.ini. UTF-8.
std::string SystemConfigFile();

} // namespace platform
