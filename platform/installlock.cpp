#include "platform/installlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The identities of files and the folder's lock on Linux: inode numbers, and flock(2) on the folder itself.
namespace platform {

unsigned long long FileIdentity(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? static_cast<unsigned long long>(info.st_ino) : 0;
}

int LockInstallFolder(const std::string& programDir, bool wait)
{
    const int fd = open(programDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int result;
    do {
        result = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return fd;
    close(fd);
    return -1;
}

void UnlockInstallFolder(int handle)
{
    close(handle); // releases the lock
}

} // namespace platform
