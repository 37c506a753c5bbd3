/*
 * Locates the operations log's folder and provides the folder creation, private append and
 * writability check that such a log needs. Failures come back as false or an empty string.
 */
#include "platform/logfiles.h"

#include "platform/filesystem.h"
#include "platform/folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string OperationsLogFolder()
{
    // The XDG base directory rules: a relative value is invalid and is ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/vlBrowser/";
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + "/.local/state/vlBrowser/";
}

bool MakeFolderPath(const std::string& folder, unsigned mode)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return false;
    // Starts at 1 to skip the root: "/a/b/c" makes "/a", then "/a/b", and leaves the last part to
    // MakeFolder.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        // The second IsFolder accepts a parent that another process created between the check and
        // mkdir.
        if (!IsFolder(parent) && mkdir(parent.c_str(), 0755) != 0 && !IsFolder(parent))
            return false;
    }
    return MakeFolder(path, mode);
}

bool AppendPrivateFile(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode passed to open applies only to a file it creates, so an older file is narrowed
    // here, before the new bytes go in.
    struct stat info;
    if (fstat(fd, &info) == 0 && (info.st_mode & 0077) != 0)
        fchmod(fd, 0600);
    // One write with O_APPEND: lines of two processes never interleave inside a line.
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    close(fd);
    return written == static_cast<ssize_t>(bytes.size());
}

bool FolderWritable(const std::string& folder)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Creating an entry needs write permission on the folder and search permission to reach inside
    // it.
    return !path.empty() && IsFolder(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

} // namespace platform
