/*
 * Reads the status code by position from the start of a header block, gives -1 for a malformed
 * line, and tests the code for 200.
 */
#include "net/httpstatus.h"

int StatusLineCode(const std::string& header)
{
    // "HTTP/" version, blanks, three digits, then a blank or the end of the line.
    if (header.compare(0, 5, "HTTP/") != 0)
        return -1;
    size_t at = header.find_first_of(" \r\n", 5);
    if (at == std::string::npos || header[at] != ' ')
        return -1;
    at = header.find_first_not_of(' ', at);
    if (at == std::string::npos || at + 3 > header.size())
        return -1;
    int code = 0;
    for (size_t i = at; i < at + 3; ++i) {
        if (header[i] < '0' || header[i] > '9')
            return -1;
        code = code * 10 + (header[i] - '0');
    }
    // Rejects a longer number: "HTTP/1.1 2000" has a fourth digit, so it does not pass as 200.
    if (at + 3 < header.size() && header[at + 3] != ' ' && header[at + 3] != '\r' && header[at + 3] != '\n')
        return -1;
    return code;
}

bool IsOkAnswer(const std::string& header)
{
    return StatusLineCode(header) == 200;
}
