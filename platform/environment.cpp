#include "platform/environment.h"

#include <cstdlib>

namespace platform {
namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

bool DisplayConfigured()
{
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

std::string SystemConfigFile()
{
    if (const char* path = std::getenv("VLBROWSER_SYSTEM_CONFIG"); path && *path)
        return path;
    return "/etc/vlbrowser/app.ini";
}

} // namespace platform
