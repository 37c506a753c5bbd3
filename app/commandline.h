#pragma once

#include <ostream>
#include <string>

// What the command line asks before any window exists: "--version" prints the name and version, "--help"
// what the program is and where its settings, data and logs live; both end the program with 0 and need
// no display. "--diagnose [FILE]" writes the support archive (app/diagnostics.h), without a display too. Without a
// display configured (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) the program says so in one line on err and ends
// with 1. Any other argument is ignored. Returns the exit status when the program ends here, -1 when it goes on to its
// windows.
int HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

// The first argument that is a tel:, callto: or sip: URL (a desktop opens the program with one to dial it);
// empty when there is none.
std::string ExternalDialArgument(int argc, char** argv);
