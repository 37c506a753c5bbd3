#pragma once

#include <string>

namespace platform {

// Starts the program at utf8Path with no arguments, the current environment and working directory, and
// does not wait for it: it is not left a zombie of ours when it ends. False when it could not be started.
bool StartProgram(const std::string& utf8Path);

// True when the process runs with root's effective user id (Chromium's sandbox cannot start then).
bool RunningAsRoot();

} // namespace platform
