#include "base/processstate.h"

// VL_VERSION is project(VERSION) of the build, the one source of the version that the package and its
// metadata take as well.
const std::string g_version = VL_VERSION;
