/*
 * Makes a new GUID and writes it as 32 upper-case hex digits without dashes or braces.
 */
#include "platform/guid.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>

namespace platform {

bool NewGuid(std::string& text)
{
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return false;
    // 8 + 4 + 4 digits, then 8 bytes of two digits from offset 16, plus the terminator: 33.
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%08lX%04X%04X", static_cast<unsigned long>(guid.Data1), guid.Data2,
                  guid.Data3);
    for (int i = 0; i < 8; ++i)
        std::snprintf(buffer + 16 + 2 * i, 3, "%02X", guid.Data4[i]);
    text.assign(buffer, 32);
    return true;
}

} // namespace platform
