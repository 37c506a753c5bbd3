#pragma once

#include <string>

// A support check of one server, as an administrator reads it: whether its name resolves, a connection
// opens and, over HTTPS, whether its certificate is trusted by the program's trust store (system roots
// and ca_file). Nothing is sent beyond the TLS handshake.
struct SReachability
{
    bool ok = false;
    std::string words; // "resolves to 127.0.0.1, connected, TLS: certificate verified"
};

// hostAndPort as the settings hold it (host[:port]; 443 or 80 when no port is given).
SReachability CheckServerReachable(const std::string& hostAndPort, bool https);
