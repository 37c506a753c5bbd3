/*
 * An installation that was interrupted is found through its work folder and journal, then
 * completed forward, undone or left as found. The journal names the phase, the folders made and,
 * for each file, the identities of its new and old versions. Recovery compares these with what is
 * at the target, staged and aside paths, so it relies on the files themselves more than on the
 * recorded phase. Swapping and putting back skip files that are already in their final state,
 * which lets either be repeated after another interruption. The journal is removed only after the
 * aside and staged files are gone.
 */
#include "platform/installjournal.h"

#include "base/fileutil.h"
#include "base/oplog.h"
#include "base/textconv.h"
#include "platform/filesystem.h"
#include "platform/installsteps.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

namespace platform {

namespace {

const char kJournalHeader[] = "vlBrowser installation journal 1";
// This last line proves the text is whole; ParseJournal refuses a journal that lacks it.
const char kJournalEnd[] = "end";

// "/opt/app//" becomes "/opt/app", while "/" stays as it is.
std::string Trimmed(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string JournalPath(const std::string& programDir)
{
    return InstallWorkFolder(programDir) + "/journal";
}

// Used for writing and for parsing, so both sides share one spelling; a changed name would make
// journals already on disk unreadable.
const char* PhaseName(EInstallPhase phase)
{
    switch (phase) {
    case EInstallPhase::Staging:
        return "staging";
    case EInstallPhase::Swapping:
        return "swapping";
    case EInstallPhase::Backing:
        return "backing";
    case EInstallPhase::Done:
        return "done";
    }
    return "";
}

// A path as one word of a journal line: spaces, control bytes, "%" and "-" (which alone means "none")
// are written as %XX.
std::string Escaped(const std::string& path)
{
    if (path.empty())
        return "-";
    std::string word;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // "my-lib v2" becomes "my%2Dlib%20v2", so a path never breaks into two words and a file
        // really named "-" is written as "%2D". Bytes from 0x80 up, as in UTF-8 names, pass
        // unchanged.
        if (byte <= 0x20 || byte == 0x7f || c == '%' || c == '-') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            word += hex;
        } else {
            word += c;
        }
    }
    return word;
}

// A journal's paths stay below the program folder: relative, without a ".." component.
bool StaysBelow(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return false;
    // Whole components are compared: "a/../b" is refused at its second one, while "a..b/c" passes.
    // At the last component find returns npos, which min turns into the path's length.
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// The path of a word; false for "-" (no path) and for a path that would leave the program folder.
bool Unescaped(const std::string& word, std::string& path)
{
    path.clear();
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            path += word[i];
            continue;
        }
        unsigned byte = 0;
        if (i + 2 >= word.size() || std::sscanf(word.c_str() + i + 1, "%2x", &byte) != 1)
            return false;
        path += static_cast<char>(byte);
        i += 2;
    }
    // The check runs on the decoded text, so ".." written as "%2E%2E" is refused too.
    return StaysBelow(path);
}

// The order of lines and words is the format ParseJournal expects: header, phase, folders, files,
// end. A file line holds the new identity, the old identity, the path and the aside path.
std::string JournalText(EInstallPhase phase, const SInstallPlan& plan)
{
    std::ostringstream text;
    text << kJournalHeader << "\nphase " << PhaseName(phase) << "\n";
    for (const std::string& folder : plan.folders)
        text << "folder " << Escaped(folder) << "\n";
    for (const SInstallFile& file : plan.files)
        text << "file " << file.newFile << " " << file.oldFile << " " << Escaped(file.path) << " "
             << Escaped(file.aside) << "\n";
    text << kJournalEnd << "\n";
    return text.str();
}

// False for a journal that is not whole or not ours; the journal is only ever replaced in one go, so
// that means it was never written by an installation.
bool ParseJournal(const std::string& text, EInstallPhase& phase, SInstallPlan& plan)
{
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kJournalHeader || !std::getline(lines, line))
        return false;
    bool phaseKnown = false;
    for (const EInstallPhase candidate :
         {EInstallPhase::Staging, EInstallPhase::Swapping, EInstallPhase::Backing, EInstallPhase::Done}) {
        if (line == std::string("phase ") + PhaseName(candidate)) {
            phase = candidate;
            phaseKnown = true;
        }
    }
    if (!phaseKnown)
        return false;
    // Entries go into the plan as they are read, so after a false result it may be partly filled
    // and must not be used.
    while (std::getline(lines, line)) {
        if (line == kJournalEnd)
            return true;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "folder") {
            std::string word;
            std::string folder;
            if (!(words >> word) || !Unescaped(word, folder))
                return false;
            plan.folders.push_back(folder);
        } else if (kind == "file") {
            SInstallFile file;
            std::string path;
            std::string aside;
            // An aside of "-" leaves file.aside empty, which the rest of the code reads as
            // "nothing was installed at this path before".
            if (!(words >> file.newFile >> file.oldFile >> path >> aside) || !Unescaped(path, file.path) ||
                !(aside == "-" || Unescaped(aside, file.aside)))
                return false;
            plan.files.push_back(file);
        } else {
            return false;
        }
    }
    // The lines ran out before the end mark, so the journal is cut short.
    return false;
}

// The three places a file of the plan can be in. For the program folder "/opt/app" and the path
// "lib/a.so", the target is "/opt/app/lib/a.so" and the staged file
// "/opt/app/.install/files/lib/a.so".
struct SFilePaths
{
    std::string target;
    std::string staged;
    std::string aside; // empty when nothing was installed there
};

SFilePaths PathsOf(const std::string& programDir, const SInstallFile& file)
{
    const std::string program = Trimmed(programDir);
    return {program + "/" + file.path, InstallStagingFolder(program) + "/" + file.path,
            file.aside.empty() ? std::string() : program + "/" + file.aside};
}

// The new version may still be staged or already be swapped in; either place is enough to go
// forward.
bool NewFileAtHand(const std::string& programDir, const SInstallFile& file)
{
    const SFilePaths paths = PathsOf(programDir, file);
    return FileIdentity(paths.target) == file.newFile || FileIdentity(paths.staged) == file.newFile;
}

// A file without an aside path had no earlier version, so it never stands in the way of going
// back.
bool OldFileAtHand(const std::string& programDir, const SInstallFile& file)
{
    const SFilePaths paths = PathsOf(programDir, file);
    return file.aside.empty() || FileIdentity(paths.target) == file.oldFile ||
           FileIdentity(paths.aside) == file.oldFile;
}

// Takes the result of a removal that has just run, since errno must still be its own. Something
// already missing counts as removed, which lets an interrupted clean-up be run again.
bool Gone(bool removed)
{
    return removed || errno == ENOENT;
}

// Removes a folder and everything below it, step by step.
bool RemoveTree(const std::string& folder)
{
    bool ok = true;
    for (const SFolderEntry& entry : FolderEntries(folder)) {
        const std::string path = folder + "/" + entry.name;
        // "&& ok" comes last so that one failed removal does not keep the remaining entries from
        // being tried.
        ok = (entry.isFolder ? RemoveTree(path) : Gone(StepRemove(path))) && ok;
    }
    return Gone(StepRemoveFolder(folder)) && ok;
}

} // namespace

std::string InstallWorkFolder(const std::string& programDir)
{
    return Trimmed(programDir) + "/.install";
}

std::string InstallStagingFolder(const std::string& programDir)
{
    return InstallWorkFolder(programDir) + "/files";
}

// The lock is taken on the trimmed m_programDir, and m_held is derived from m_fd, so the class has
// to declare the three members in this order.
CInstallLock::CInstallLock(const std::string& programDir, bool wait)
    : m_programDir(Trimmed(programDir)), m_fd(LockInstallFolder(m_programDir, wait)), m_held(m_fd >= 0)
{
}

CInstallLock::~CInstallLock()
{
    if (m_held)
        UnlockInstallFolder(m_fd);
}

// Like the other functions that take the lock object, this uses only its folder and does not ask
// Held(). The caller has to check that first, as SettleUnfinishedInstall does.
bool WriteInstallJournal(const CInstallLock& lock, EInstallPhase phase, const SInstallPlan& plan)
{
    return StepReplaceFileDurably(JournalPath(lock.ProgramDir()), JournalText(phase, plan));
}

bool SwapInNewFiles(const CInstallLock& lock, const SInstallPlan& plan, std::string& failedPath)
{
    const std::string& program = lock.ProgramDir();
    // Folders are made in the plan's order, so a parent has to be listed before its subfolders.
    // PutBackOldFiles goes through the same list backwards.
    for (const std::string& folder : plan.folders) {
        if (!StepMakeFolder(program + "/" + folder)) {
            failedPath = program + "/" + folder;
            return false;
        }
    }
    for (const SInstallFile& file : plan.files) {
        const SFilePaths paths = PathsOf(program, file);
        const unsigned long long installed = FileIdentity(paths.target);
        // A file swapped in by an earlier, interrupted run is passed over, so the work resumes
        // where it stopped.
        if (installed == file.newFile)
            continue;
        // Set before the steps that can fail, so each failure below leaves the right name; it is
        // cleared once all files are through.
        failedPath = paths.target;
        if (FileIdentity(paths.staged) != file.newFile) {
            // No system call has failed here, so errno is set by hand to give the caller a reason.
            errno = ENOENT;
            return false;
        }
        // The installed copy keeps a name of its own before the new file takes the name over.
        if (!paths.aside.empty() && installed != 0 && FileIdentity(paths.aside) == 0 &&
            !StepLink(paths.target, paths.aside))
            return false;
        // A run that ended between the link and this rename left the old file under both names.
        // The next run finds the aside name taken, makes no second link and carries on here.
        if (!StepRename(paths.staged, paths.target))
            return false;
    }
    failedPath.clear();
    return true;
}

bool PutBackOldFiles(const CInstallLock& lock, const SInstallPlan& plan)
{
    const std::string& program = lock.ProgramDir();
    for (auto file = plan.files.rbegin(); file != plan.files.rend(); ++file) {
        const SFilePaths paths = PathsOf(program, *file);
        const unsigned long long installed = FileIdentity(paths.target);
        if (paths.aside.empty()) {
            // A file that had no earlier version goes back to its staged name instead of being
            // deleted. The new version thus stays at hand until RemoveInstallWork clears the
            // staging folder.
            if (installed == file->newFile && !StepRename(paths.target, paths.staged))
                return false;
            continue;
        }
        // Already put back, or never swapped; the aside copy is not needed then.
        if (installed == file->oldFile)
            continue;
        // Only the recorded old version may take the target's name; with anything else under the
        // aside name the target is left untouched.
        if (FileIdentity(paths.aside) != file->oldFile) {
            errno = ENOENT;
            return false;
        }
        // The new file keeps its staged name while the old one takes its own name back.
        if (installed == file->newFile && FileIdentity(paths.staged) == 0 && !StepLink(paths.target, paths.staged))
            return false;
        // This uses up the aside name. On a repeated run the target then has the old identity and
        // is skipped above.
        if (!StepRename(paths.aside, paths.target))
            return false;
    }
    // Only folders the installation made, and only when it left them empty.
    for (auto folder = plan.folders.rbegin(); folder != plan.folders.rend(); ++folder)
        StepRemoveFolder(program + "/" + *folder);
    return true;
}

// Runs after a completed swap as well as after an undo, when the versions still lying aside or
// staged are no longer needed.
bool RemoveInstallWork(const CInstallLock& lock, const SInstallPlan& plan)
{
    const std::string& program = lock.ProgramDir();
    bool ok = true;
    for (const SInstallFile& file : plan.files) {
        const std::string aside = program + "/" + file.aside;
        if (!file.aside.empty() && FileIdentity(aside) != 0)
            ok = Gone(StepRemove(aside)) && ok;
    }
    const std::string work = InstallWorkFolder(program);
    ok = RemoveTree(InstallStagingFolder(program)) && ok;
    // The journal goes last: until then a later start finds the work unfinished and completes it.
    ok = ok && Gone(StepRemove(JournalPath(program)));
    ok = ok && RemoveTree(work);
    // The folder is synced only when everything went; after a failure the result is false and the
    // remaining work is found again.
    return ok && StepSyncFolder(program);
}

bool CompleteUnfinishedInstall(const CInstallLock& lock)
{
    const std::string& program = lock.ProgramDir();
    const std::string work = InstallWorkFolder(program);
    if (!IsFolder(work))
        return true;
    const std::wstring where = WideFromUtf8(program);
    std::string text;
    // A journal that exists but cannot be read must not pass for a missing one, because that would
    // delete the work folder and with it the staged files. Only when its identity is 0 as well is
    // it taken as absent.
    if (!ReadWholeFile(JournalPath(program), text) && FileIdentity(JournalPath(program)) == 0) {
        // Killed before its journal was first written, or after the clean-up removed it: no installed file
        // depends on what is left.
        const bool removed = RemoveTree(work);
        OpLog(L"the work folder of an installation was found in %s (no journal): %s", where,
              removed ? L"removed, no installed file was touched"
                      : L"it could not all be removed; the next start tries again");
        return removed;
    }
    EInstallPhase phase = EInstallPhase::Staging;
    SInstallPlan plan;
    if (!ParseJournal(text, phase, plan)) {
        OpLog(L"the journal of an installation in %s cannot be read; the installation is left as found", where);
        return false;
    }
    const int files = static_cast<int>(plan.files.size());
    OpLog(L"an unfinished installation was found in %s: journal phase %s, %d files", where,
          WideFromUtf8(PhaseName(phase)), files);
    // In this phase no file has been swapped yet, so dropping the work folder undoes everything.
    if (phase == EInstallPhase::Staging) {
        const bool removed = RemoveTree(work);
        OpLog(L"the installation was still unpacking and is undone: %s",
              removed ? L"staged files removed, no installed file was touched"
                      : L"its staged files could not all be removed; the next start tries again");
        return removed;
    }
    bool allNew = true;
    bool allOld = true;
    // Both directions are judged over the whole plan before anything is moved, so no run starts in
    // a direction for which a file is already known to be missing.
    for (const SInstallFile& file : plan.files) {
        allNew = allNew && NewFileAtHand(program, file);
        allOld = allOld && OldFileAtHand(program, file);
    }
    // Forward is preferred while every new file is at hand. With both versions complete,
    // "swapping" goes forward and "backing" goes on backwards, as it had begun to. If "backing"
    // finds an old file missing but all new ones present, it turns forward.
    const bool forward = allNew && (phase != EInstallPhase::Backing || !allOld);
    if (!forward && !allOld) {
        OpLog(L"the installation in %s can be completed neither forward nor back (files of both versions are "
              L"missing); it is left as found",
              where);
        return false;
    }
    bool ok;
    if (forward) {
        std::string failedPath;
        ok = SwapInNewFiles(lock, plan, failedPath);
        // Once every new file is in place a journal that still says "swapping" completes the same way, so a
        // full disk here does not stop the clean-up.
        if (ok)
            WriteInstallJournal(lock, EInstallPhase::Done, plan);
    } else {
        // The change of direction is recorded before the first file goes back. A later start that
        // finds both versions complete then keeps undoing instead of swapping forward again.
        WriteInstallJournal(lock, EInstallPhase::Backing, plan);
        ok = PutBackOldFiles(lock, plan);
    }
    // The clean-up deletes the copies that a further attempt would need, so it runs only when all
    // files are in place.
    ok = ok && RemoveInstallWork(lock, plan);
    if (!ok) {
        OpLog(L"the installation in %s could not be completed %s; the next start tries again", where,
              forward ? L"forward" : L"back");
        return false;
    }
    OpLog(forward ? L"the installation in %s was completed forward: %d files of the new version in place"
                  : L"the installation in %s was undone: %d files back at the previous version",
          where, files);
    return true;
}

bool SettleUnfinishedInstall(const std::string& programDir)
{
    // The second argument asks not to wait, so a start of the program is not held up by an
    // installation in progress. The lock is kept until this function returns, and so covers the
    // whole recovery.
    const CInstallLock lock(programDir, false);
    if (!lock.Held()) {
        if (IsFolder(InstallWorkFolder(programDir)))
            OpLog(L"an installation is running in %s; its files are left alone", WideFromUtf8(Trimmed(programDir)));
        return false;
    }
    return CompleteUnfinishedInstall(lock);
}

} // namespace platform
