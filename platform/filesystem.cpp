/*
 * Thin layers over POSIX calls turn paths into the file system's bytes and report failure as
 * false, null or an empty result. Files meant for the owner alone are opened with mode 0600, or
 * written under a temporary name and renamed into place. CNewFile asks Step before it creates,
 * writes or finishes, and a refused step counts as a failure of that operation. Its first failure
 * is remembered, so a caller may write several pieces and look only at the result of Finish.
 */
#include "platform/filesystem.h"

#include "base/textconv.h"
#include "platform/installsteps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::FILE* OpenFile(const std::string& utf8Path, const char* mode)
{
    return std::fopen(utf8Path.c_str(), mode);
}

} // namespace platform

bool FileExists(const wchar_t* path)
{
    return path && FileExists(std::wstring(path));
}

bool FileExists(const std::wstring& path)
{
    struct stat info;
    // stat follows links, so a link whose target is gone counts as not existing.
    return !path.empty() && stat(AnsiFromWide(path).c_str(), &info) == 0;
}

bool DeleteFilesInTree(const wchar_t* directory, const wchar_t* pattern)
{
    // A null argument means there is nothing to delete, which counts as success.
    if (!directory || !pattern)
        return true;
    return DeleteFilesInTree(std::wstring(directory), std::wstring(pattern));
}

namespace {

// Works on the file system's own bytes, so that names which are not valid UTF-8 are reached too.
bool DeleteFilesInTreeBytes(const std::string& dir, const std::string& pattern)
{
    // The names are gathered first, so the folder is closed again before anything is deleted or a
    // subfolder is entered. A deep tree therefore holds no chain of open descriptors.
    std::vector<std::string> names;
    if (DIR* stream = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(stream);
    }
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            DeleteFilesInTreeBytes(path, pattern);
        else if (pattern.empty() || name.find(pattern) != std::string::npos)
            unlink(path.c_str());
    }
    // Single failures are not collected above. They show here, because rmdir refuses a folder that
    // still holds something. With a pattern the result is true even when a file could not be
    // deleted.
    if (pattern.empty())
        return rmdir(dir.c_str()) == 0;
    return true;
}

} // namespace

bool DeleteFilesInTree(const std::wstring& directory, const std::wstring& pattern)
{
    return DeleteFilesInTreeBytes(AnsiFromWide(directory), AnsiFromWide(pattern));
}

namespace {

bool WriteAll(int fd, const std::string& text)
{
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool WritePrivateFile(const std::string& utf8Path, const std::string& text)
{
    // The text goes into a new owner-only file beside the target, which then takes the target's name: a link
    // planted at the path is replaced, never written through, and a folder there makes the rename fail.
    const std::string path = AnsiFromUtf8(utf8Path);
    // mkostemp overwrites the six X characters in place, so this string afterwards holds the real
    // name for the rename and the clean-up. Being in the target's folder, the file can be renamed
    // without crossing file systems.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text);
    // close stands before "&& ok" so that the descriptor is released after a failed write too, and
    // an error reported only on closing still prevents the rename.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

namespace platform {

std::vector<SFolderEntry> FolderEntries(const std::string& folder)
{
    std::vector<SFolderEntry> entries;
    DIR* stream = opendir(folder.c_str());
    if (!stream)
        return entries;
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries.push_back({name, IsFolder(folder + "/" + name)});
    }
    closedir(stream);
    return entries;
}

std::FILE* OpenPrivateFileForWriting(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // A file that existed keeps its mode through open(); a device (/dev/full) keeps its own.
    struct stat info;
    if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && fchmod(fd, 0600) != 0)) {
        close(fd);
        return nullptr;
    }
    // From here the stream owns the descriptor and fclose releases it; only when fdopen fails must
    // it be closed by hand.
    std::FILE* file = fdopen(fd, "wb");
    if (!file)
        close(fd);
    return file;
}

bool CreatePrivateFileIfMissing(const std::string& path)
{
    // O_EXCL makes the test and the creation one step, so content already at the path is never
    // truncated. A link there also gives EEXIST, even one that points at nothing.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        return close(fd) == 0;
    return errno == EEXIST;
}

std::string ReadProblem(const std::string& path, bool& missing)
{
    missing = false;
    // O_NONBLOCK keeps a FIFO without a writer from blocking the call, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        close(fd);
        return std::string();
    }
    const int error = errno;
    missing = error == ENOENT;
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer); // the GNU form, which returns the text
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool RemoveFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

bool MakeFolder(const std::string& path, unsigned mode)
{
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0)
        return true;
    // IsFolder does not follow links, so a link to a folder is refused here, while
    // CreateDirectoryLevel in folders.cpp accepts one.
    return errno == EEXIST && IsFolder(path);
}

bool FilePermissions(const std::string& path, unsigned& mode)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    mode = info.st_mode & 07777;
    return true;
}

bool SetFilePermissions(const std::string& path, unsigned mode)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

// A refused step and a failed open both leave m_fd at -1, which the caller sees through IsOpen.
CNewFile::CNewFile(const std::string& path)
    : m_fd(Step(EStepKind::Write) ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                                  : -1)
{
}

CNewFile::~CNewFile()
{
    // Reached with an open descriptor only when Finish was not called; the file then stays on disk
    // with the mode it had.
    if (m_fd >= 0)
        close(m_fd);
}

bool CNewFile::Write(const char* data, size_t size)
{
    // Step is asked before each system call, not once per Write: 100 bytes taken as 60 and 40 need
    // two steps. Once m_failed is set, later calls write nothing and return false.
    for (size_t written = 0; !m_failed && written < size;) {
        if (!Step(EStepKind::Write)) {
            m_failed = true;
            break;
        }
        const ssize_t n = write(m_fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_failed = true;
        else
            written += static_cast<size_t>(n);
    }
    return !m_failed;
}

bool CNewFile::Finish(unsigned mode)
{
    if (m_fd < 0)
        return false;
    // The final mode is set only on a file whose writes all succeeded; the close below happens
    // either way.
    bool ok = !m_failed && Step(EStepKind::Write) && fchmod(m_fd, static_cast<mode_t>(mode)) == 0;
    ok = close(m_fd) == 0 && ok;
    // Forgetting the number makes a second Finish return false and keeps the destructor from
    // closing a descriptor that may since have been given to another file.
    m_fd = -1;
    return ok;
}

} // namespace platform
