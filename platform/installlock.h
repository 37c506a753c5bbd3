#pragma once

#include <string>

// The system's part of CInstallLock (platform/installjournal.h), one form per system.
namespace platform {

// Takes the program folder's installation lock, never inherited by a program the process starts; wait: until
// the folder is free. The lock's handle, or -1 when the folder is taken or cannot be locked.
int LockInstallFolder(const std::string& programDir, bool wait);
// Releases the lock.
void UnlockInstallFolder(int handle);

} // namespace platform
