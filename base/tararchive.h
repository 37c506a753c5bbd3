#pragma once

#include <ctime>
#include <string>
#include <vector>

// A gzip-compressed tar archive (POSIX ustar) built in memory, of plain files only.
struct STarMember
{
    std::string name; // relative, "/"-separated, at most 100 bytes
    std::string content;
    std::time_t modified = 0;
};

// The archive's bytes; false (and nothing in archive) when a name does not fit or compression fails.
bool BuildTarGz(const std::vector<STarMember>& members, std::string& archive);
