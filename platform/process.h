#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program at utf8Path with no arguments, the current environment and working directory, and
// does not wait for it: it is not left a zombie of ours when it ends. False when it could not be started.
bool StartProgram(const std::string& utf8Path);

// Starts argv[0] (a full path) with the arguments that follow, its standard output and error appended to the file
// at outputPath (created when missing), no standard input, and does not wait for it (the test peers' way to
// run, also from a Windows program under wine). False when it could not be started.
bool StartProgramWithOutput(const std::vector<std::string>& argv, const std::string& outputPath);

// True when the process runs with root's effective user id (Chromium's sandbox cannot start then).
bool RunningAsRoot();

} // namespace platform
