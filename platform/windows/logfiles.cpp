/*
 * Prepares the place for log files and appends to them. OperationsLogFolder names the folder,
 * MakeFolderPath creates it with its parents, and AppendPrivateFile adds bytes to a file only its
 * owner may use. FolderWritable tests a folder by creating a file in it.
 */
#include "platform/logfiles.h"

#include "platform/filesystem.h"
#include "platform/windows/knownfolders.h"
#include "platform/windows/winfiles.h"

#include <knownfolders.h>

namespace platform {

std::string OperationsLogFolder()
{
    const std::string local = win::KnownFolder(FOLDERID_LocalAppData);
    // Unlike KnownFolder's result this ends in a slash, so a file name can be added directly.
    return local.empty() ? std::string() : local + "/vlBrowser/";
}

bool MakeFolderPath(const std::string& folder, unsigned mode)
{
    std::string path = folder;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return false;
    // The levels below the root: after "C:/", or after "//server/share/".
    size_t start = 1;
    if (path.size() > 2 && path[1] == ':')
        start = 3;
    else if (path.rfind("//", 0) == 0)
        start = path.find('/', path.find('/', 2) + 1);
    // For "C:/a/b/c" the loop makes "C:/a" and "C:/a/b" with inherited access lists. Only the last
    // level, made after the loop, gets the mode.
    for (size_t slash = path.find('/', start); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        // The second IsFolder covers another process that creates the folder between the test and
        // the call.
        if (!IsFolder(parent) && !CreateDirectoryW(win::WidePath(parent).c_str(), nullptr) && !IsFolder(parent))
            return false;
    }
    return MakeFolder(path, mode);
}

bool AppendPrivateFile(const std::string& path, const std::string& bytes)
{
    const std::wstring wide = win::WidePath(path);
    if (win::IsReparsePoint(wide))
        return false;
    // FILE_APPEND_DATA alone: every write goes to the end, so lines of two processes never interleave.
    const HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA | READ_CONTROL | WRITE_DAC,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, win::OwnerOnlyAttributes(),
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (!win::IsOwnerOnly(file))
        win::SetOwnerOnly(file, true);
    DWORD written = 0;
    // A partial write is a failure too. It is not continued, because the rest would be a second
    // append that another process could get ahead of.
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

bool FolderWritable(const std::string& folder)
{
    std::string path = folder;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    if (path.empty() || !IsFolder(path))
        return false;
    // Access lists decide, together with the folder's attributes and the volume: trying is the one sure test.
    wchar_t name[MAX_PATH];
    const std::wstring wide = win::WidePath(path);
    // With 0 as the number, GetTempFileNameW picks a free name and creates the file, which is the
    // actual test. The file is deleted again at once.
    if (!GetTempFileNameW(wide.c_str(), L"vlw", 0, name))
        return false;
    DeleteFileW(name);
    return true;
}

} // namespace platform
