#pragma once

#include <string>

// The cookie domain of a back-office host: the host without ":port" ("10.1.2.20:8080" -> "10.1.2.20").
// Cookie files and the browser's store never carry a port, so both sides of the sign-in key on this.
std::string CookieDomainOfHost(const std::string& host);
