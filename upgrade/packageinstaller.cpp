#include "upgrade/packageinstaller.h"

#include "base/fileutil.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "platform/filemove.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/guid.h"
#include "platform/process.h"
#include "upgrade/zipextract.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace {

const std::wstring kAsideMark = L".[tmpfile].";
const std::wstring kCleanupPattern = L"[tmpfile]";
const std::wstring kThumbnails = L"Thumbs.db";
const std::wstring kDatabaseSuffix = L".db";

FileMover g_fileMover;

bool EndsWith(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsSkipped(const std::wstring& path)
{
    return FileNameOfPath(path) == kThumbnails || EndsWith(path, kDatabaseSuffix);
}

bool RenamePath(const std::wstring& from, const std::wstring& to)
{
    return std::rename(AnsiFromWide(from).c_str(), AnsiFromWide(to).c_str()) == 0;
}

bool MoveIntoPlace(const std::wstring& from, const std::wstring& to)
{
    const std::string source = AnsiFromWide(from);
    const std::string target = AnsiFromWide(to);
    return g_fileMover ? g_fileMover(source, target) : MoveFileTo(source, target);
}

// Entries of one folder except "." and "..", with whether each is a folder; links are never followed.
std::vector<std::pair<std::wstring, bool>> FolderEntries(const std::wstring& folder)
{
    std::vector<std::pair<std::wstring, bool>> entries;
    for (const platform::SFolderEntry& entry : platform::FolderEntries(AnsiFromWide(folder)))
        entries.emplace_back(WideFromUtf8(entry.name), entry.isFolder);
    return entries;
}

// An installed file that its package gave no mode of its own (packages made on other systems record
// none) takes the mode of the file it replaced; the two programs are made runnable whatever the package
// says, or the restart after the upgrade would fail and leave the agent without a browser.
void SetInstalledModes(const std::vector<std::wstring>& files, const std::wstring& temp, const std::wstring& program,
                       const std::set<std::wstring>& withoutMode, const AsideNames& asideNames)
{
    for (const std::wstring& file : files) {
        if (IsSkipped(file))
            continue;
        const std::wstring relative = file.substr(temp.size() + 1);
        const std::wstring target = program + L"/" + relative;
        unsigned mode = 0;
        if (!platform::FilePermissions(AnsiFromWide(target), mode))
            continue;
        const auto replaced = asideNames.find(target);
        unsigned replacedMode = 0;
        if (withoutMode.count(file) != 0 && replaced != asideNames.end() &&
            platform::FilePermissions(AnsiFromWide(replaced->second), replacedMode))
            mode = replacedMode;
        if (relative == g_strBrowserExe || relative == g_strUpgradeExe)
            mode |= 0100 | ((mode & 0044) >> 2); // executable by whoever may read it
        platform::SetFilePermissions(AnsiFromWide(target), mode);
    }
}

// The first installed path that the unpacked tree below source would turn from a folder into a file or
// from a file into a folder (destination is where source goes); empty when there is none. Skipped entries
// never touch what is installed, and a link counts as a file, whatever it points at.
std::wstring FirstChangeOfKind(const std::wstring& source, const std::wstring& destination)
{
    for (const auto& [name, isFolder] : FolderEntries(source)) {
        const std::wstring s = source + L"/" + name;
        std::wstring d = destination + L"/" + name;
        if (name == kThumbnails || (!isFolder && EndsWith(s, kDatabaseSuffix)) || !FileExists(d))
            continue;
        if (isFolder != platform::IsFolder(AnsiFromWide(d)))
            return d;
        if (isFolder) {
            std::wstring below = FirstChangeOfKind(s, d);
            if (!below.empty())
                return below;
        }
    }
    return std::wstring();
}

// Puts every file of the list back under its own name, newest first.
void RestoreAsideFiles(const std::vector<std::pair<std::wstring, std::wstring>>& moved)
{
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        RenamePath(it->second, it->first);
}

} // namespace

void SetFileMoverForTesting(FileMover mover)
{
    g_fileMover = std::move(mover);
}

std::wstring NewGuidText()
{
    static std::mutex mutex;
    static std::wstring previous;
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    if (platform::NewGuid(text))
        previous = WideFromUtf8(text);
    return previous;
}

void ListFiles(const std::wstring& folder, std::vector<std::wstring>& list)
{
    list.clear();
    // Depth first in enumeration order: a sub-folder is walked where it is met.
    std::vector<std::wstring> found;
    for (const auto& [name, isFolder] : FolderEntries(folder)) {
        const std::wstring path = folder + L"/" + name;
        if (isFolder) {
            ListFiles(path, found);
            list.insert(list.end(), found.begin(), found.end());
        } else {
            list.push_back(path);
        }
    }
}

void MoveTree(const std::wstring& source, const std::wstring& destination, AsideNames& asideNames)
{
    for (const auto& [name, isFolder] : FolderEntries(source)) {
        if (name == kThumbnails)
            continue;
        const std::wstring s = source + L"/" + name;
        const std::wstring d = destination + L"/" + name;
        if (isFolder) {
            platform::CreateDirectoryLevel(Utf8FromWide(d), false);
            MoveTree(s, d, asideNames);
            continue;
        }
        if (EndsWith(s, kDatabaseSuffix))
            continue;
        if (!platform::RemoveFile(AnsiFromWide(d))) {
            const std::wstring aside = d + kAsideMark + NewGuidText();
            if (RenamePath(d, aside))
                asideNames[d] = aside;
        }
        if (MoveIntoPlace(s, d))
            continue;
        // The program folder must not lose a file it had: the installed copy goes back under its own name.
        const auto old = asideNames.find(d);
        if (old != asideNames.end() && RenamePath(old->second, d))
            asideNames.erase(old);
    }
}

void DeleteTree(const std::wstring& folder, const std::wstring& pattern)
{
    DeleteFilesInTree(folder, pattern);
}

bool InstallPackage(const std::wstring& programDir, const std::wstring& dataDir, std::wstring& message)
{
    const std::wstring handOff = dataDir + L"download/" + g_strUpdateFile;
    const std::wstring temp = dataDir + L"download/temp";
    std::wstring program = programDir;
    if (!program.empty() && program.back() == L'/')
        program.pop_back();

    if (!FileExists(handOff)) {
        message = FormatPrintf(L"%s文件不存在", {g_strUpdateFile});
        return false;
    }
    std::string packageBytes;
    ReadWholeFile(Utf8FromWide(handOff), packageBytes);
    const std::wstring package = WideFromUtf8(packageBytes);

    // Files left in the temporary folder by an earlier, failed run must not be installed with this package.
    DeleteTree(temp, L"");
    platform::CreateDirectoryLevel(Utf8FromWide(temp), false);

    std::set<std::wstring> withoutMode;
    const bool unpacked = ZWZipExtract(package, temp, &withoutMode) != 0;
    platform::RemoveFile(AnsiFromWide(handOff));
    platform::RemoveFile(AnsiFromWide(package));
    if (!unpacked) {
        message = L"解压文件失败";
        return false;
    }

    std::vector<std::wstring> files;
    ListFiles(temp, files);
    if (files.empty()) {
        message = L"没有读取到需要替换的文件";
        return false;
    }

    // A file may replace a file and a folder a folder; a package that would put one in the other's place is
    // refused before anything is moved, since neither can be put back whole afterwards.
    const std::wstring changed = FirstChangeOfKind(temp, program);
    if (!changed.empty()) {
        message = FormatPrintf(L"重命名文件失败，直接返回[%s]", {changed});
        return false;
    }

    // Renaming works on files a running program still holds, so the new files can take their names.
    AsideNames asideNames;
    std::vector<std::pair<std::wstring, std::wstring>> moved;
    for (const std::wstring& file : files) {
        if (IsSkipped(file))
            continue;
        const std::wstring target = program + L"/" + file.substr(temp.size() + 1);
        if (!FileExists(target))
            continue;
        const std::wstring aside = target + kAsideMark + NewGuidText();
        if (!RenamePath(target, aside)) {
            RestoreAsideFiles(moved);
            message = FormatPrintf(L"重命名文件失败，直接返回[%s]", {target});
            return false;
        }
        moved.emplace_back(target, aside);
        asideNames[target] = aside;
    }

    MoveTree(temp, program, asideNames);
    SetInstalledModes(files, temp, program, withoutMode, asideNames);
    DeleteTree(temp, L"");
    DeleteTree(program, kCleanupPattern);

    // The browser is started by path: the name now belongs to the file just moved in, even while the old
    // program, renamed aside and deleted, is still running.
    platform::StartProgram(Utf8FromWide(programDir + g_strBrowserExe));
    return true;
}
