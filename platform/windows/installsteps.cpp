/*
 * Carries out the file changes of an installation one step at a time. The Step functions first ask
 * Step with the kind of change, and do nothing further if it returns false. When a Windows call
 * fails, FailedWithLastError turns its error into errno and gives the false that is returned.
 * StepReplaceFileDurably joins several steps: it writes a new file beside the old one, flushes it,
 * renames it over the old one and flushes the folder.
 */
#include "platform/installsteps.h"

#include "platform/filesystem.h"
#include "platform/windows/winfiles.h"

#include <algorithm>
#include <cerrno>

// The installation's steps with the wide file API. A rename replaces its target and is on disk when it
// returns (std::rename refuses an existing target on Windows); a folder's entries are made durable by
// flushing the folder's handle.
namespace platform {

namespace {

using win::WidePath;

// The Linux layer's errno for the last Windows error, so that callers tell the same cases apart.
bool FailedWithLastError()
{
    // Must follow the failed call directly, before another call replaces the last error. In a
    // return statement it runs before the destructor of a local CHandle closes the handle.
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DIR_NOT_EMPTY:
        errno = ENOTEMPTY;
        break;
    default:
        errno = EIO;
        break;
    }
    return false;
}

// A handle closed however the step ends.
class CHandle
{
public:
    explicit CHandle(HANDLE handle) : m_handle(handle) {}
    ~CHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    HANDLE Get() const { return m_handle; }
    bool Close()
    {
        const HANDLE handle = m_handle;
        // Cleared before closing, so that the destructor does not close the handle again, whatever
        // CloseHandle returns.
        m_handle = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE m_handle;
};

// Flushes one file or folder (a link itself, never what it points at).
bool Flush(const std::string& path)
{
    const CHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE || !FlushFileBuffers(file.Get()))
        return FailedWithLastError();
    return true;
}

// Flushing a whole volume needs an administrator; the files and folders below path are flushed instead.
bool FlushTree(const std::string& path)
{
    bool ok = true;
    for (const SFolderEntry& entry : FolderEntries(path)) {
        const std::string below = path + "/" + entry.name;
        // The call stands before "&& ok" so that the remaining entries are still flushed after one
        // has failed. Links arrive with isFolder false and are flushed as themselves, which keeps
        // the walk inside the tree.
        ok = (entry.isFolder ? FlushTree(below) : Flush(below)) && ok;
    }
    return Flush(path) && ok;
}

// "a/b.ini" gives "a", "/b.ini" gives "/" and "b.ini" gives ".". Only forward slashes are
// recognised as separators.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsRealFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

} // namespace

// Source and target have to be on the same volume, since MOVEFILE_COPY_ALLOWED is not given.
bool StepRename(const std::string& from, const std::string& to)
{
    return Step(EStepKind::Rename) && (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
                                       FailedWithLastError());
}

bool StepLink(const std::string& existing, const std::string& to)
{
    return Step(EStepKind::Link) &&
           (CreateHardLinkW(WidePath(to).c_str(), WidePath(existing).c_str(), nullptr) || FailedWithLastError());
}

bool StepRemove(const std::string& path)
{
    return Step(EStepKind::Remove) && (DeleteFileW(WidePath(path).c_str()) || FailedWithLastError());
}

bool StepMakeFolder(const std::string& path, unsigned mode)
{
    if (!Step(EStepKind::Folder))
        return false;
    const std::wstring wide = WidePath(path);
    SECURITY_ATTRIBUTES* security = win::ModeIsOwnerOnly(mode) ? win::OwnerOnlyAttributes() : nullptr;
    if (CreateDirectoryW(wide.c_str(), security))
        return true;
    // An existing folder counts as made and keeps its access list, whatever the mode asked for. A
    // file or a link of that name is an error.
    if (GetLastError() == ERROR_ALREADY_EXISTS && IsRealFolder(wide))
        return true;
    return FailedWithLastError();
}

bool StepRemoveFolder(const std::string& path)
{
    return Step(EStepKind::Remove) && (RemoveDirectoryW(WidePath(path).c_str()) || FailedWithLastError());
}

bool StepSetMode(const std::string& path, unsigned mode)
{
    if (!Step(EStepKind::Mode))
        return false;
    if (SetFilePermissions(path, mode))
        return true;
    // SetFilePermissions reports only true or false, so each of its failures becomes EACCES.
    errno = EACCES;
    return false;
}

bool StepSyncFolder(const std::string& path)
{
    return Step(EStepKind::Sync) && Flush(path);
}

bool StepSyncFileSystem(const std::string& path)
{
    return Step(EStepKind::Sync) && FlushTree(path);
}

// Until the rename the old file is untouched, so an interruption leaves either the old content or
// the new, not a mixture. A failure may leave the ".new" file behind; the next call overwrites it.
bool StepReplaceFileDurably(const std::string& path, const std::string& bytes)
{
    const std::string fresh = path + ".new";
    if (!Step(EStepKind::Write))
        return false;
    const std::wstring wide = WidePath(fresh);
    // A link at the new file's name is refused, as the Linux layer's O_NOFOLLOW does.
    if (win::IsReparsePoint(wide)) {
        errno = EACCES;
        return false;
    }
    CHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, win::OwnerOnlyAttributes(), CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        return FailedWithLastError();
    // Each piece of at most 1 MiB is a step of its own. With full writes, 2.5 MiB takes three
    // pieces and five Write steps: one before opening, three here and one before the flush. Empty
    // bytes skip the loop and produce an empty file.
    for (size_t written = 0; written < bytes.size();) {
        if (!Step(EStepKind::Write))
            return false;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 20));
        DWORD done = 0;
        if (!WriteFile(file.Get(), bytes.data() + written, chunk, &done, nullptr) || done == 0)
            return FailedWithLastError();
        written += done;
    }
    if (!Step(EStepKind::Write))
        return false;
    // The content must be on disk before the name points at it. The file was opened without
    // sharing, so the rename would fail while this handle is open.
    if (!FlushFileBuffers(file.Get()) || !file.Close())
        return FailedWithLastError();
    return StepRename(fresh, path) && StepSyncFolder(FolderOf(path));
}

} // namespace platform
