#include "platform/guid.h"

#include <cstdint>
#include <cstdio>
#include <sys/random.h>

namespace platform {

bool NewGuid(std::string& text)
{
    uint8_t bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return false;
    // Version 4, variant 1, as a random GUID of the platform's own would carry.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    char buffer[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(buffer + 2 * i, 3, "%02X", bytes[i]);
    text.assign(buffer, 32);
    return true;
}

} // namespace platform
