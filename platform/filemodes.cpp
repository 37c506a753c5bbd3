#include "platform/filemodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool SetFolderMode(const std::string& path, unsigned mode)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool SetRegularFileMode(const std::string& path, unsigned mode)
{
    // Opened without following a link and checked on the descriptor, so nothing can swap the file in between.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fchmod(fd, static_cast<mode_t>(mode)) == 0;
    close(fd);
    return ok;
}

} // namespace platform
