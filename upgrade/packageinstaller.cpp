#include "upgrade/packageinstaller.h"

#include "base/fileutil.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/guid.h"
#include "platform/installjournal.h"
#include "platform/installsteps.h"
#include "platform/process.h"
#include "platform/singleinstance.h"
#include "upgrade/zipextract.h"

#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace {

const std::string kAsideMark = ".[tmpfile].";
const std::wstring kCleanupPattern = L"[tmpfile]";
const std::wstring kThumbnails = L"Thumbs.db";
const std::wstring kDatabaseSuffix = L".db";

bool EndsWith(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsSkipped(const std::wstring& path)
{
    return FileNameOfPath(path) == kThumbnails || EndsWith(path, kDatabaseSuffix);
}

std::wstring RenameFailed(const std::wstring& target)
{
    return FormatPrintf(L"重命名文件失败，直接返回[%s]", {target});
}

// Entries of one folder except "." and "..", with whether each is a folder; links are never followed.
std::vector<std::pair<std::wstring, bool>> FolderEntries(const std::wstring& folder)
{
    std::vector<std::pair<std::wstring, bool>> entries;
    for (const platform::SFolderEntry& entry : platform::FolderEntries(AnsiFromWide(folder)))
        entries.emplace_back(WideFromUtf8(entry.name), entry.isFolder);
    return entries;
}

// Collapses repeated separators, so that "a//b" and "a/b" name the same folder.
std::wstring WithSingleSlashes(const std::wstring& path)
{
    std::wstring single;
    for (const wchar_t c : path)
        if (c != L'/' || single.empty() || single.back() != L'/')
            single += c;
    return single;
}

// Whether the hand-off names a file directly in the download folder (a link to one elsewhere is none). Only
// there may the installer delete.
bool IsInDownloadFolder(const std::wstring& package, const std::wstring& downloadDir)
{
    const std::wstring path = WithSingleSlashes(package);
    const std::wstring folder = WithSingleSlashes(downloadDir);
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::wstring name = path.substr(folder.size());
    unsigned mode = 0;
    return name.find(L'/') == std::wstring::npos && name != L"." && name != L".." &&
           (platform::FileIdentity(AnsiFromWide(path)) == 0 || platform::FilePermissions(AnsiFromWide(path), mode));
}

// Installed files never let group or others write, nor carry set-id or sticky bits; the two programs must
// run for everyone who may run them, or the restart after the upgrade fails.
unsigned InstalledMode(const std::wstring& relative, bool packageGaveMode, unsigned stagedMode,
                       const std::string& target)
{
    if (relative == g_strBrowserExe || relative == g_strUpgradeExe)
        return 0755;
    unsigned mode = stagedMode;
    if (!packageGaveMode) {
        unsigned replaced = 0;
        mode = platform::FilePermissions(target, replaced) ? replaced : 0644;
    }
    return mode & 0755;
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

// The folders below staging (relative, parents first) that the program folder does not have yet.
void AddMissingFolders(const std::wstring& staging, const std::wstring& relative, const std::wstring& program,
                       std::vector<std::string>& folders)
{
    for (const auto& [name, isFolder] : FolderEntries(relative.empty() ? staging : staging + L"/" + relative)) {
        if (!isFolder)
            continue;
        const std::wstring below = relative.empty() ? name : relative + L"/" + name;
        if (!platform::IsFolder(AnsiFromWide(program + L"/" + below)))
            folders.push_back(AnsiFromWide(below));
        AddMissingFolders(staging, below, program, folders);
    }
}

// Plans the swap of every staged file and gives each its installed mode, checked as it is on disk. False
// when a staged file is not what was unpacked.
bool PlanSwap(const std::wstring& staging, const std::wstring& program, const std::vector<std::wstring>& files,
              const std::set<std::wstring>& withoutMode, platform::SInstallPlan& plan)
{
    AddMissingFolders(staging, std::wstring(), program, plan.folders);
    for (const std::wstring& file : files) {
        if (IsSkipped(file))
            continue;
        const std::wstring relative = file.substr(staging.size() + 1);
        const std::string staged = AnsiFromWide(file);
        const std::string target = AnsiFromWide(program + L"/" + relative);
        platform::SInstallFile planned;
        planned.path = AnsiFromWide(relative);
        planned.newFile = platform::FileIdentity(staged);
        planned.oldFile = platform::FileIdentity(target);
        if (planned.oldFile != 0)
            planned.aside = planned.path + kAsideMark + AnsiFromWide(NewGuidText());
        unsigned stagedMode = 0;
        if (planned.newFile == 0 || !platform::FilePermissions(staged, stagedMode))
            return false;
        const unsigned mode = InstalledMode(relative, withoutMode.count(file) == 0, stagedMode, target);
        unsigned given = 0;
        if (!platform::StepSetMode(staged, mode) || !platform::FilePermissions(staged, given) || given != mode)
            return false;
        plan.files.push_back(planned);
    }
    return true;
}

// Unpacks the package into the staging folder, checks it, plans the swap and records the plan durably. The
// hand-off and the package go once unpacking has run, whatever its outcome. Returns the failure's message,
// empty on success; the plan then holds what the journal says.
std::wstring StageAndPlan(const platform::CInstallLock& lock, const std::wstring& package, const std::wstring& handOff,
                          const std::wstring& program, platform::SInstallPlan& plan)
{
    // Staged inside the program folder, so that every later step is a rename on one file system.
    const std::wstring work = WideFromUtf8(platform::InstallWorkFolder(lock.ProgramDir()));
    const std::wstring staging = WideFromUtf8(platform::InstallStagingFolder(lock.ProgramDir()));
    std::set<std::wstring> withoutMode;
    // Owner-only until each file has its installed mode: nobody else may open a staged file meanwhile.
    bool unpacked = platform::StepMakeFolder(AnsiFromWide(work), 0700) && platform::StepSyncFolder(lock.ProgramDir()) &&
                    platform::WriteInstallJournal(lock, platform::EInstallPhase::Staging, plan) &&
                    platform::StepMakeFolder(AnsiFromWide(staging));
    unpacked = unpacked && ZWZipExtract(package, staging, &withoutMode) != 0;
    platform::RemoveFile(AnsiFromWide(handOff));
    platform::RemoveFile(AnsiFromWide(package));
    // The work folder's name is the installer's own: a package may not bring one.
    if (!unpacked || FileExists(staging + L"/" + FileNameOfPath(work)))
        return L"解压文件失败";

    std::vector<std::wstring> files;
    ListFiles(staging, files);
    if (files.empty())
        return L"没有读取到需要替换的文件";

    // A file may replace a file and a folder a folder; a package that would put one in the other's place is
    // refused before anything is moved, since neither can be swapped in one rename.
    const std::wstring changed = FirstChangeOfKind(staging, program);
    if (!changed.empty())
        return RenameFailed(changed);

    // Every new file complete and durable before the journal says the swap may run. Until it says so, the
    // plan names no aside file to remove.
    if (!PlanSwap(staging, program, files, withoutMode, plan) || !platform::StepSyncFileSystem(AnsiFromWide(staging)) ||
        !platform::WriteInstallJournal(lock, platform::EInstallPhase::Swapping, plan)) {
        plan = platform::SInstallPlan();
        return L"解压文件失败";
    }
    return std::wstring();
}

// Everything of a failed installation goes again, the staged files with it; the installed files were never
// touched or are back.
void GiveUp(const platform::CInstallLock& lock, const platform::SInstallPlan& plan, const std::wstring& message)
{
    platform::RemoveInstallWork(lock, plan);
    OpLog(L"the installation failed: %s", message);
}

// The browser that handed off may still hold its one-copy lock while it ends. A version from before the
// ending answer would send the new start away as a second copy, so the new one starts once the lock is
// free; at the bound it starts anyway and its own start decides.
void WaitForTheEndingBrowser(const std::wstring& dataDir)
{
    const std::string folder = AnsiFromWide(dataDir);
    if (platform::WaitUntilOneCopyLockFree(folder, timing::Milliseconds(0)))
        return;
    const timing::Milliseconds bound = timing::Periods().endingCopyBound;
    OpLog(L"the earlier vlBrowser still holds its one-copy lock in %s: the new one starts once it lets go, within "
          L"%d ms",
          dataDir, static_cast<long long>(bound.count()));
    if (!platform::WaitUntilOneCopyLockFree(folder, bound))
        OpLog(L"the earlier vlBrowser still held its one-copy lock after %d ms: the new one starts all the same",
              static_cast<long long>(bound.count()));
}

} // namespace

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

void DeleteTree(const std::wstring& folder, const std::wstring& pattern)
{
    DeleteFilesInTree(folder, pattern);
}

bool InstallPackage(const std::wstring& programDir, const std::wstring& dataDir, std::wstring& message)
{
    const std::wstring download = dataDir + L"download/";
    const std::wstring handOff = download + g_strUpdateFile;
    std::wstring program = programDir;
    while (program.size() > 1 && program.back() == L'/')
        program.pop_back();

    // One installation or recovery at a time in a program folder; the lock goes before the browser starts,
    // so that its start-up finds the folder settled. An installation an earlier run left unfinished is
    // completed first.
    auto lock = std::make_unique<platform::CInstallLock>(AnsiFromWide(program), true);
    const bool settled = lock->Held() && platform::CompleteUnfinishedInstall(*lock);

    if (!FileExists(handOff)) {
        message = FormatPrintf(L"%s文件不存在", {g_strUpdateFile});
        return false;
    }
    std::string packageBytes;
    ReadWholeFile(Utf8FromWide(handOff), packageBytes);
    const std::wstring package = WideFromUtf8(packageBytes);
    OpLog(L"installing %s into %s", package, program);
    if (!IsInDownloadFolder(package, download)) {
        platform::RemoveFile(AnsiFromWide(handOff));
        message = L"解压文件失败";
        OpLog(L"the hand-off names %s, which is no file of the download folder %s: refused, nothing else deleted",
              package, download);
        return false;
    }
    if (!settled) {
        platform::RemoveFile(AnsiFromWide(handOff));
        platform::RemoveFile(AnsiFromWide(package));
        message = RenameFailed(lock->Held() ? WideFromUtf8(platform::InstallWorkFolder(lock->ProgramDir())) : program);
        OpLog(L"the installation failed: %s", message);
        return false;
    }

    platform::SInstallPlan plan;
    message = StageAndPlan(*lock, package, handOff, program, plan);
    if (!message.empty()) {
        GiveUp(*lock, plan, message);
        return false;
    }

    std::string failedPath;
    if (!platform::SwapInNewFiles(*lock, plan, failedPath)) {
        message = RenameFailed(WideFromUtf8(failedPath));
        // What was swapped is durable before the journal turns back, so that a kill while undoing finds
        // every file where this run left it.
        platform::StepSyncFileSystem(lock->ProgramDir());
        platform::WriteInstallJournal(*lock, platform::EInstallPhase::Backing, plan);
        if (platform::PutBackOldFiles(*lock, plan))
            GiveUp(*lock, plan, message);
        else
            OpLog(L"the installation failed: %s; undoing it failed too, the next start completes it", message);
        return false;
    }
    // A full disk that refuses the last journal changes nothing: a journal that still says "swapping" is
    // completed forward, and every file is already there.
    platform::StepSyncFileSystem(lock->ProgramDir());
    platform::WriteInstallJournal(*lock, platform::EInstallPhase::Done, plan);
    platform::RemoveInstallWork(*lock, plan);
    DeleteTree(program, kCleanupPattern);
    OpLog(L"installed %d files into %s", static_cast<int>(plan.files.size()), program);
    lock.reset();
    WaitForTheEndingBrowser(dataDir);

    // The browser is started by path: the name now belongs to the file just swapped in, even while the old
    // program, whose aside name is gone too, still runs.
    platform::StartProgram(Utf8FromWide(programDir + g_strBrowserExe));
    return true;
}
