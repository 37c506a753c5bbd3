#include "platform/filemodes.h"

#include "platform/windows/winfiles.h"

// Windows has access lists instead of permission bits: a mode without group and other bits gives the
// owner-only list, any other mode the list the folder passes on.
namespace platform {

bool SetFolderMode(const std::string& path, unsigned mode)
{
    // A link to a folder is followed, as chmod does.
    const HANDLE folder = CreateFileW(win::WidePath(path).c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    win::SetOwnerOnly(folder, win::ModeIsOwnerOnly(mode));
    CloseHandle(folder);
    return ok;
}

bool SetRegularFileMode(const std::string& path, unsigned mode)
{
    // Opened without following a link and checked on the handle, so nothing can swap the file in between.
    const HANDLE file = CreateFileW(win::WidePath(path).c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(file, &info) &&
                    (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                    win::SetOwnerOnly(file, win::ModeIsOwnerOnly(mode));
    CloseHandle(file);
    return ok;
}

} // namespace platform
