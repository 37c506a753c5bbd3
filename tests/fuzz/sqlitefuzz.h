#pragma once

#include <string>

// Points the process's database at path and keeps every connection from attaching another file (a fuzzed
// script could otherwise write one anywhere). Message boxes of the storage code print nothing.
void UseFuzzDatabase(const std::string& path);
