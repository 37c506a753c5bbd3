#include "platform/installlock.h"
#include "platform/windows/winfiles.h"

// The identities of files and the folder's lock on Windows: the file index of NTFS, and LockFileEx on a
// lock file in the folder (a folder itself holds no bytes to lock). Handles carry 32 significant bits, and
// INVALID_HANDLE_VALUE is -1.
namespace platform {

namespace {

const char kLockFile[] = ".install.lock";

} // namespace

unsigned long long FileIdentity(const std::string& path)
{
    const HANDLE file = CreateFileW(win::WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known ? (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

int LockInstallFolder(const std::string& programDir, bool wait)
{
    // No security attributes: the handle is not inherited.
    const HANDLE file = CreateFileW(win::WidePath(programDir + "/" + kLockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED whole = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, MAXDWORD, MAXDWORD,
                    &whole)) {
        CloseHandle(file);
        return -1;
    }
    return HandleToLong(file);
}

void UnlockInstallFolder(int handle)
{
    CloseHandle(LongToHandle(handle)); // releases the lock
}

} // namespace platform
