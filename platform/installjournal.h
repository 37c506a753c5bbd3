#pragma once

#include "platform/installlock.h"

#include <string>
#include <vector>

// An installation as a transaction. The new files wait, complete and verified, in a staging folder inside
// the program folder (so on its file system); a journal there records the swap and is made durable
// before each phase. The swap of each file is two steps that never leave its name empty: the installed
// file gets a second name (its aside name, "<name>.[tmpfile].<GUID>"), then the staged file is renamed
// over it. Each file is therefore always at one of three states that can be told apart by the files'
// identities, and the swap can be completed forward or undone from any of them, by the installer after a
// failure or by whichever program starts next after a kill or a power cut.
//
// Paths are the file system's narrow form; folders are given without a trailing "/".
namespace platform {

// One file that the installation puts in place; paths relative to the program folder.
struct SInstallFile
{
    std::string path;
    std::string aside;              // the installed file's aside name; empty when nothing was installed there
    unsigned long long newFile = 0; // identity of the staged file (its inode)
    unsigned long long oldFile = 0; // identity of the installed file it replaces, when aside is set
};

struct SInstallPlan
{
    std::vector<std::string> folders; // folders the installation creates, parents first
    std::vector<SInstallFile> files;
};

enum class EInstallPhase
{
    Staging,  // files being unpacked; nothing installed has been touched
    Swapping, // every new file staged and verified; the swap may run, and completes forward
    Backing,  // the swap failed and is being undone
    Done,     // every new file in place; what is left is clean-up
};

// The folder of the journal and the staged files, and the staging folder below it.
std::string InstallWorkFolder(const std::string& programDir);
std::string InstallStagingFolder(const std::string& programDir);

// Holds the program folder for one installation or recovery at a time. The lock goes with the process,
// however it ends, and is never inherited by a program it starts.
class CInstallLock
{
public:
    // wait: block until the folder is free; otherwise give up at once when it is taken.
    CInstallLock(const std::string& programDir, bool wait);
    ~CInstallLock();
    CInstallLock(const CInstallLock&) = delete;
    CInstallLock& operator=(const CInstallLock&) = delete;

    bool Held() const { return m_held; }
    const std::string& ProgramDir() const { return m_programDir; }

private:
    std::string m_programDir;
    int m_fd = -1;
    bool m_held = false;
};

// Records the phase and the plan durably.
bool WriteInstallJournal(const CInstallLock& lock, EInstallPhase phase, const SInstallPlan& plan);

// Creates the plan's folders and swaps every file in. False at the first step that fails, with the
// program-folder path it concerned in failedPath; the files swapped until then stay swapped.
bool SwapInNewFiles(const CInstallLock& lock, const SInstallPlan& plan, std::string& failedPath);
// Undoes whatever part of the swap was done, in reverse order; false when a step fails.
bool PutBackOldFiles(const CInstallLock& lock, const SInstallPlan& plan);
// After the swap went one way completely: removes the aside names, the staged files, the journal and the
// work folder, the journal last.
bool RemoveInstallWork(const CInstallLock& lock, const SInstallPlan& plan);

// Completes an installation that an earlier run left unfinished (a journal, or a work folder without
// one): forward when every new file is staged or in place, else back; then removes its work. Writes what
// it found and did to the operations log. True when nothing is left unfinished.
bool CompleteUnfinishedInstall(const CInstallLock& lock);

// For a program starting from programDir: completes an unfinished installation as above. False while an
// installation is running there or one could not be completed: nothing of it may be deleted then.
bool SettleUnfinishedInstall(const std::string& programDir);

} // namespace platform
