/*
 * The user's folders and the program's own path are looked up from the environment, the password
 * database, the XDG user-dirs file and /proc. DocumentsFolder builds on HomeDirectory and gives up
 * when that is empty, then prefers the XDG entry to the default name. Lookups that find nothing
 * return an empty string.
 */
#include "platform/folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs, with $HOME expanded; empty when not set there.
std::string XdgDocumentsDir(const std::string& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configHome && *configHome ? configHome : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(file, line)) {
        // The key must start the line, so commented or indented entries are passed over. The first
        // match decides, even when its value is then rejected.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home "/home/u", "$HOME/Papers" becomes "/home/u/Papers".
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // "$HOME/" alone means the feature is off; only an absolute folder other than home counts.
        if (value.empty() || value.front() != '/' || value == home || value == home + "/")
            return std::string();
        return value;
    }
    return std::string();
}

} // namespace

std::string HomeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd entry{};
    passwd* found = nullptr;
    // The strings that entry points to live in this buffer, so pw_dir has to be copied into the
    // returned string before the function ends.
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && entry.pw_dir)
        return entry.pw_dir;
    return std::string();
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string DocumentsFolder()
{
    const std::string home = HomeDirectory();
    if (home.empty())
        return std::string();
    std::string documents = XdgDocumentsDir(home);
    // A home of "/" is dropped here, as it would otherwise give "//Documents".
    if (documents.empty())
        documents = (home == "/" ? std::string() : home) + "/Documents";
    while (documents.size() > 1 && documents.back() == '/')
        documents.pop_back();
    return documents;
}

bool CreateDirectoryLevel(const std::string& utf8Path, bool ownerOnly)
{
    if (mkdir(utf8Path.c_str(), ownerOnly ? 0700 : 0777) == 0)
        return true;
    struct stat info;
    // stat follows links, so a link to an existing folder is accepted.
    return errno == EEXIST && stat(utf8Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace platform
