#pragma once

#include <string>

// The installation as the updater made it before it became a transaction, kept as the benchmark's
// yardstick: unpack into <dataDir>download/temp, move every installed file that the package replaces aside,
// move the new ones in, delete the aside files. No journal, nothing made durable, nothing put back on a
// failure. Both folders end with "/". False when the package cannot be unpacked.
bool AsideInstall(const std::string& programDir, const std::string& dataDir, const std::string& package);
