/*
 * Seals short secrets for storage and opens them again. ProtectSecret encrypts, encodes the bytes
 * as Base64 and adds the prefix; SecretOpener::Open undoes these steps in reverse order.
 * UnprotectSecret does the same for a single value through a temporary SecretOpener. A failure in
 * either direction gives an empty string.
 */
#include "platform/secretprotect.h"

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include <vector>

// The operating system's per-user data protection (DPAPI): the sealing is bound to the signed-in Windows user,
// and Windows keeps the key. The stored form is a prefix and the sealed bytes in Base64.
namespace platform {
namespace {

// Marks a sealed value. Changing it would make values already stored look like plain text to Open.
const std::string kPrefix = "vldpapi1:";

std::string Base64Encode(const BYTE* bytes, DWORD size)
{
    DWORD length = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // The first call only measures, and its length includes the terminating null.
    if (!CryptBinaryToStringA(bytes, size, flags, nullptr, &length))
        return std::string();
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(bytes, size, flags, &text[0], &length))
        return std::string();
    // The second call sets the length without the null, so this cuts that last character off.
    text.resize(length);
    return text;
}

bool Base64Decode(const std::string& text, std::vector<BYTE>& bytes)
{
    DWORD size = 0;
    if (text.empty() || !CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                              nullptr, &size, nullptr, nullptr))
        return false;
    bytes.resize(size);
    return CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, bytes.data(), &size,
                                nullptr, nullptr) != 0;
}

} // namespace

std::string ProtectSecret(const std::string& plain)
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    // With CRYPTPROTECT_UI_FORBIDDEN the call fails instead of showing a prompt.
    if (!CryptProtectData(&in, L"vlBrowser", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string();
    const std::string text = Base64Encode(out.pbData, out.cbData);
    // Windows allocated this buffer: it is wiped before LocalFree so that its bytes do not linger
    // in freed memory.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text.empty() ? std::string() : kPrefix + text;
}

std::string UnprotectSecret(const std::string& stored)
{
    return SecretOpener().Open(stored);
}

struct SecretOpener::State
{
};

SecretOpener::SecretOpener() : m_state(std::make_unique<State>()) {}

SecretOpener::~SecretOpener() = default;

std::string SecretOpener::Open(const std::string& stored)
{
    // A value without the prefix, including one shorter than it, is returned unchanged, so plain
    // values can be passed in as well.
    if (stored.compare(0, kPrefix.size(), kPrefix) != 0)
        return stored;
    std::vector<BYTE> sealed;
    if (!Base64Decode(stored.substr(kPrefix.size()), sealed))
        return std::string();
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), sealed.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::string();
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // The string above holds its own copy, so the decrypted buffer can be wiped now.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

} // namespace platform
