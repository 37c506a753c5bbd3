/*
 * Finds the program's folder and the user's Documents folder, caching each under one mutex, and
 * looks for the package manager's marker file in a given folder.
 */
#include "platform/programdirs.h"

#include "base/textconv.h"
#include "platform/filesystem.h"
#include "platform/folders.h"

#include <mutex>

namespace {

// Guards both strings below; an empty string means not found yet.
std::mutex g_cacheMutex;
std::wstring g_programDir;
std::wstring g_documentsDir;

} // namespace

std::wstring GetProgramDir()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (g_programDir.empty()) {
        std::wstring path = WideFromUtf8(platform::ExecutablePath());
        for (wchar_t& c : path)
            if (c == L'\\')
                c = L'/';
        // The slash is kept: "/opt/app/run" gives "/opt/app/".
        const size_t slash = path.rfind(L'/');
        g_programDir = slash == std::wstring::npos ? path : path.substr(0, slash + 1);
    }
    return g_programDir;
}

std::wstring GetDocumentsDir()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (g_documentsDir.empty()) {
        std::wstring folder = WideFromUtf8(platform::DocumentsFolder());
        if (folder.empty())
            return L"/";
        if (folder.back() != L'/')
            folder += L'/';
        g_documentsDir = folder;
    }
    return g_documentsDir;
}

const wchar_t kPackageMarkerName[] = L"package-managed";

bool InstalledByPackageManager(const std::wstring& programDir)
{
    // Without the empty check, the bare marker name would be looked up in the working directory.
    return !programDir.empty() && FileExists(programDir + kPackageMarkerName);
}
