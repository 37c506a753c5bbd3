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

bool SetEnvironmentValue(const std::string& name, const std::string& value)
{
    // Only while no other thread reads the environment, as the header's callers (set-up code) do.
    if (value.empty())
        return unsetenv(name.c_str()) == 0;             // NOLINT(concurrency-mt-unsafe)
    return setenv(name.c_str(), value.c_str(), 1) == 0; // NOLINT(concurrency-mt-unsafe)
}

} // namespace platform
