#pragma once

#include <stdexcept>
#include <string>

namespace sqlite3pp {

// Raised while walking rows; the message is the connection's last error text as SQLite reports it (UTF-8).
class database_error : public std::runtime_error
{
public:
    explicit database_error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace sqlite3pp
