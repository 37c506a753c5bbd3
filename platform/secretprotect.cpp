/*
 * Seals secrets into printable text with AES-256-GCM and opens them again, under a key file in the
 * user's data folder. ProtectSecret has GetKey create the key if there is none, while SecretOpener
 * only looks for one, since a new key could not open anything sealed before. UnprotectSecret is a
 * SecretOpener used for one value. The cached key is shared by the whole process under a mutex,
 * whereas a cipher context belongs to one call or one opener.
 */
#include "platform/secretprotect.h"

#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Open tells sealed values from plain ones by this text alone. If it changed, values already
// stored would come back still sealed, as if they were plain.
const std::string kPrefix = "vlsec1:";
const size_t kKeySize = 32;
// This is OpenSSL's default nonce length for GCM, so no call sets it; another size would need one
// on both the sealing and the opening side.
const size_t kNonceSize = 12;
const size_t kTagSize = 16;

// The folder of the key; empty when the user has no home to keep it in.
std::string KeyDirectory()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is ignored and the home folder is used instead.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/vlBrowser";
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + "/.local/share/vlBrowser";
}

// Creates every missing level owner-only, as the base directory rules ask for data folders.
bool MakeDirectories(const std::string& path)
{
    // The search starts at 1 to skip the root slash: "/a/b" makes "/a" and then "/a/b", where
    // slash is npos and substr takes the whole path. Levels that exist keep their mode.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool ReadKeyFile(const std::string& path, std::string& key)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info;
    char buffer[kKeySize];
    // A file of any other length is refused, not cut or padded, and key is then left as it was.
    const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == kKeySize &&
                    read(fd, buffer, kKeySize) == static_cast<ssize_t>(kKeySize);
    close(fd);
    if (ok)
        key.assign(buffer, kKeySize);
    return ok;
}

// Writes a fresh key beside the final name and links it into place, so that a process racing this one never
// reads a half-written key and never has its own key replaced.
bool CreateKeyFile(const std::string& directory, const std::string& path)
{
    unsigned char key[kKeySize];
    if (!MakeDirectories(directory) || RAND_bytes(key, kKeySize) != 1)
        return false;
    const std::string temporary = path + "." + std::to_string(getpid()) + ".new";
    // Clears what an ended process with the same id may have left, which O_EXCL would otherwise
    // refuse. Threads of this process cannot meet here, as GetKey holds its mutex.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The flush comes before the link, so the final name never appears before the key bytes are on
    // their way to disk.
    const bool written = write(fd, key, kKeySize) == static_cast<ssize_t>(kKeySize) && fsync(fd) == 0;
    close(fd);
    // Unlike rename, link fails when the name is taken. EEXIST counts as success because another
    // process was first, and GetKey then reads that key.
    const bool linked = written && (link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
    unlink(temporary.c_str());
    return linked;
}

std::mutex g_keyMutex;
std::string g_cachedKeyPath;
std::string g_cachedKey;

// The per-user key; created when create is set and there is none yet. The key is cached per key path.
bool GetKey(bool create, std::string& key)
{
    const std::string directory = KeyDirectory();
    if (directory.empty())
        return false;
    const std::string path = directory + "/secret.key";
    std::lock_guard<std::mutex> lock(g_keyMutex);
    if (path == g_cachedKeyPath && !g_cachedKey.empty()) {
        key = g_cachedKey;
        return true;
    }
    if (!ReadKeyFile(path, key)) {
        // The key is read back from the file because it may be another process's. A key file of
        // the wrong size is not replaced: link reports EEXIST, the second read fails too, and the
        // result is false.
        if (!create || !CreateKeyFile(directory, path) || !ReadKeyFile(path, key))
            return false;
    }
    g_cachedKeyPath = path;
    g_cachedKey = key;
    return true;
}

std::string Base64Encode(const std::vector<unsigned char>& bytes)
{
    // Four characters for each started group of three bytes: 28 bytes give 40. EVP_EncodeBlock
    // also writes a zero after them, which falls on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(length);
    return text;
}

bool Base64Decode(const std::string& text, std::vector<unsigned char>& bytes)
{
    if (text.empty() || text.size() % 4 != 0)
        return false;
    bytes.resize(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0)
        return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    // For 28 bytes, the 40 characters decode to 30 and end in "==", so 28 remain. Without this the
    // tag would be looked for two bytes too late.
    bytes.resize(static_cast<size_t>(length) - padding);
    return true;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

std::string ProtectSecret(const std::string& plain)
{
    std::string key;
    if (!GetKey(true, key))
        return std::string();
    // Sealed layout: nonce, ciphertext, tag.
    std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
    unsigned char* nonce = sealed.data();
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    // GCM must not use a nonce twice under one key, so each call draws a new one, and the same
    // text seals differently each time.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return std::string();

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int final = 0;
    // GCM gives as many bytes as it takes, so cipher needs no spare room. The tag can be fetched
    // only after the final step.
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher + length, &final) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
        return std::string();
    return kPrefix + Base64Encode(sealed);
}

std::string UnprotectSecret(const std::string& stored)
{
    return SecretOpener().Open(stored);
}

struct SecretOpener::State
{
    CipherContext context{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
    bool keyLooked = false;
    // The context holds the key's schedule once this is set; each value then only brings its nonce.
    bool keyReady = false;
    // Kept here so that its memory is reused from one value to the next.
    std::vector<unsigned char> sealed;
};

SecretOpener::SecretOpener() : m_state(std::make_unique<State>()) {}

// Defined here because unique_ptr can delete State only where the type is complete.
SecretOpener::~SecretOpener() = default;

std::string SecretOpener::Open(const std::string& stored)
{
    if (stored.compare(0, kPrefix.size(), kPrefix) != 0)
        return stored;
    State& state = *m_state;
    std::vector<unsigned char>& sealed = state.sealed;
    // The least size is 28, an empty secret with nonce and tag; anything shorter would make
    // cipherSize wrap around.
    if (!Base64Decode(stored.substr(kPrefix.size()), sealed) || sealed.size() < kNonceSize + kTagSize)
        return std::string();
    if (!state.keyLooked) {
        // Set before the attempt, so a failed look-up is not repeated: this opener then gives the
        // empty text for every sealed value.
        state.keyLooked = true;
        std::string key;
        state.keyReady = state.context && GetKey(false, key) &&
                         EVP_DecryptInit_ex(state.context.get(), EVP_aes_256_gcm(), nullptr,
                                            reinterpret_cast<const unsigned char*>(key.data()), nullptr) == 1;
    }
    if (!state.keyReady)
        return std::string();
    const size_t cipherSize = sealed.size() - kNonceSize - kTagSize;
    const unsigned char* nonce = sealed.data();
    const unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = sealed.data() + kNonceSize + cipherSize;

    // Filled before the tag is checked, so it is returned only once EVP_DecryptFinal_ex has
    // accepted the tag.
    std::string plain(cipherSize, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(&plain[0]);
    EVP_CIPHER_CTX* context = state.context.get();
    int length = 0;
    int final = 0;
    // A new nonce restarts the context whatever the previous value left in it, a failed tag check included.
    if (EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, nonce) != 1 ||
        EVP_DecryptUpdate(context, out, &length, cipher, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(context, out + length, &final) != 1)
        return std::string();
    return plain;
}

} // namespace platform
