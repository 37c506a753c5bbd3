/*
 * Finds the user's folders and the running program's path, as UTF-8 text, and creates single
 * folders. CreateDirectoryLevel makes one level and expects the parent to exist.
 */
#include "platform/folders.h"

#include "platform/windows/knownfolders.h"
#include "platform/windows/winfiles.h"

#include <knownfolders.h>

#include <vector>

namespace platform {

std::string HomeDirectory()
{
    return win::KnownFolder(FOLDERID_Profile);
}

std::string ExecutablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::string();
        // A result that fills the buffer was cut off. The size then doubles, from 260 to 520 and
        // so on, until the path and its terminator fit.
        if (length < buffer.size())
            return win::Utf8Path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string DocumentsFolder()
{
    return win::KnownFolder(FOLDERID_Documents);
}

bool CreateDirectoryLevel(const std::string& utf8Path, bool ownerOnly)
{
    const std::wstring path = win::WidePath(utf8Path);
    if (CreateDirectoryW(path.c_str(), ownerOnly ? win::OwnerOnlyAttributes() : nullptr))
        return true;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return GetLastError() == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace platform
