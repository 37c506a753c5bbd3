/*
 * Asks the shell for a known folder and frees the text the shell allocated.
 */
#include "platform/windows/knownfolders.h"

#include "platform/windows/winfiles.h"

#include <shlobj.h>

namespace platform::win {

std::string KnownFolder(const GUID& id)
{
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = Utf8Path(path);
    CoTaskMemFree(path);
    // Stops at three characters so that "C:/" keeps its slash.
    while (folder.size() > 3 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace platform::win
