/*
 * Cuts a port off by brackets and colons alone.
 */
#include "net/cookiedomain.h"

std::string CookieDomainOfHost(const std::string& host)
{
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        return close == std::string::npos ? host : host.substr(0, close + 1);
    }
    const size_t colon = host.find(':');
    // Two colons mean a bare IPv6 address such as "::1", returned whole.
    if (colon == std::string::npos || host.find(':', colon + 1) != std::string::npos)
        return host;
    return host.substr(0, colon);
}
