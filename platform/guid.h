#pragma once

#include <string>

namespace platform {

// 128 random bits as 32 upper-case hexadecimal digits without separators (the GUID's first field as 8
// digits, the next two as 4, its final 8 bytes as 2 each). False when no random bits can be had.
bool NewGuid(std::string& text);

} // namespace platform
