#pragma once

#include <string>

// The file operations of an installation, each one counted, so that a test can make exactly the N-th of
// them fail as a full disk or a refusing file system would, or end the process right before it as a power
// cut, a crash or the end of the desktop session would. Outside tests nothing is injected and each step is
// the plain system call. Every step returns false with errno set when it did not happen.
namespace platform {

enum class EStepFault
{
    Refused,   // fails with EACCES, as a rename refused by the file system
    NoSpace,   // fails with ENOSPC
    Kill,      // the process dies at once (SIGKILL), before the step
    Terminate, // the process is sent SIGTERM before the step, as when the desktop session ends
};

// What a step does; tests count and place their faults by it.
enum class EStepKind
{
    Any,
    Write, // creating, writing or closing a new file, its mode and its durability included
    Rename,
    Link,
    Remove, // a file or a folder
    Folder, // creating one
    Mode,
    Sync,
};

// The nth step of the kind from now (1 = the next one) suffers the fault; nth 0 turns injection off. Safe
// from any thread.
void InjectStepFaultForTesting(EStepKind kind, long nth, EStepFault fault);
// Steps of the kind taken by this process so far; tests measure an installation with it to place faults.
long StepsTaken(EStepKind kind = EStepKind::Any);

// Counts one step of the caller's own and applies an injected fault to it.
bool Step(EStepKind kind);

// rename(2): the target, when there is one, is replaced in one go.
bool StepRename(const std::string& from, const std::string& to);
// A second name for a file (a hard link; a link itself is linked, not what it points at). Fails when to exists.
bool StepLink(const std::string& existing, const std::string& to);
// Removes a file or link.
bool StepRemove(const std::string& path);
// Creates one folder with the mode; an existing folder is fine.
bool StepMakeFolder(const std::string& path, unsigned mode = 0755);
// Removes an empty folder.
bool StepRemoveFolder(const std::string& path);
// Sets the permission bits of a plain file.
bool StepSetMode(const std::string& path, unsigned mode);
// Makes a folder's entries (names created, renamed, removed) durable.
bool StepSyncFolder(const std::string& path);
// Makes everything written to the file system that holds path durable.
bool StepSyncFileSystem(const std::string& path);
// Replaces path durably and in one go: the bytes are written to a new file beside it, made durable,
// renamed over path, and the folder is made durable. Readers see the old or the new content, never a mix.
bool StepReplaceFileDurably(const std::string& path, const std::string& bytes);

} // namespace platform
