#pragma once

#include <string>

// Moves a file to a new path the way the installation needs it: a rename within one file system, and across
// file systems (the data folder and the program folder may lie on different ones) a copy beside the target
// that is then renamed into place, the source deleted last. The copy keeps the source's permission bits.
// An existing target is replaced. False when the file is not at its new path.
bool MoveFileTo(const std::string& from, const std::string& to);
