/*
 * Runs each file operation as a counted step: Step is asked before the system call, so an injected
 * fault strikes while the disk is still untouched by that call. StepReplaceFileDurably chains
 * several such steps, and a fault can therefore land between any two of its stages.
 */
#include "platform/installsteps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A descriptor closed however the step ends.
class CDescriptor
{
public:
    explicit CDescriptor(int fd) : m_fd(fd) {}
    ~CDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Clears m_fd first so that the destructor does not close the same number again, and hands
    // back the close error that the destructor would drop.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

bool SyncPath(const std::string& path, int flags)
{
    if (!Step(EStepKind::Sync))
        return false;
    const CDescriptor fd(open(path.c_str(), flags | O_CLOEXEC));
    return fd.Get() >= 0 && fsync(fd.Get()) == 0;
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be opened as a
// folder in each case.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool StepRename(const std::string& from, const std::string& to)
{
    return Step(EStepKind::Rename) && std::rename(from.c_str(), to.c_str()) == 0;
}

bool StepLink(const std::string& existing, const std::string& to)
{
    return Step(EStepKind::Link) && linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, to.c_str(), 0) == 0;
}

bool StepRemove(const std::string& path)
{
    return Step(EStepKind::Remove) && unlink(path.c_str()) == 0;
}

bool StepMakeFolder(const std::string& path, unsigned mode)
{
    if (!Step(EStepKind::Folder))
        return false;
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0)
        return true;
    // EEXIST also comes back when a file or a link has the name; lstat does not follow links, so
    // only a real folder passes.
    struct stat info;
    return errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool StepRemoveFolder(const std::string& path)
{
    return Step(EStepKind::Remove) && rmdir(path.c_str()) == 0;
}

bool StepSetMode(const std::string& path, unsigned mode)
{
    // chmod would follow a link and change its target, so anything but a plain file is turned away
    // first.
    struct stat info;
    return Step(EStepKind::Mode) && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool StepSyncFolder(const std::string& path)
{
    return SyncPath(path, O_RDONLY | O_DIRECTORY);
}

bool StepSyncFileSystem(const std::string& path)
{
    if (!Step(EStepKind::Sync))
        return false;
    const CDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.Get() >= 0 && syncfs(fd.Get()) == 0;
}

bool StepReplaceFileDurably(const std::string& path, const std::string& bytes)
{
    const std::string fresh = path + ".new";
    if (!Step(EStepKind::Write))
        return false;
    // O_TRUNC lets a ".new" file left by an interrupted run be used again.
    CDescriptor fd(open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0)
        return false;
    // write may take fewer bytes than asked, so the loop goes on from what was written; each round
    // counts as a Write step, a retry after EINTR included.
    for (size_t written = 0; written < bytes.size();) {
        if (!Step(EStepKind::Write))
            return false;
        const ssize_t n = write(fd.Get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    // The bytes must be durable before the rename, or a power cut could leave path naming an
    // incomplete file.
    if (!Step(EStepKind::Write) || fsync(fd.Get()) != 0 || !fd.Close())
        return false;
    return StepRename(fresh, path) && StepSyncFolder(FolderOf(path));
}

} // namespace platform
