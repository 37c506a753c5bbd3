#pragma once

#include <string>

namespace platform {

// Stored form of a password: a prefix followed by Base64 of an AES-256-GCM sealing under a random per-user
// key. The key lives outside the program's data directory ($XDG_DATA_HOME/vlBrowser/secret.key, else
// ~/.local/share/vlBrowser/secret.key), readable by its owner only, and is created on first use.
// Thread-safe.

// The protected form of plain; the empty text when protection fails (it is never empty otherwise), so the
// caller never has to store a password in the clear.
std::string ProtectSecret(const std::string& plain);

// The plain form of a stored value. A value without the prefix (written by an earlier version in the clear)
// is returned unchanged; a prefixed value that cannot be opened (key lost, text damaged) gives the empty text.
std::string UnprotectSecret(const std::string& stored);

} // namespace platform
