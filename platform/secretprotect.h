#pragma once

#include <memory>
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

// Opens many stored values as UnprotectSecret does, with the key read once and one cipher context for all
// of them: a whole account list costs one set-up, not one per row. Used by one thread at a time.
class SecretOpener
{
public:
    SecretOpener();
    ~SecretOpener();
    SecretOpener(const SecretOpener&) = delete;
    SecretOpener& operator=(const SecretOpener&) = delete;

    // The plain form of stored, exactly as UnprotectSecret gives it.
    std::string Open(const std::string& stored);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
