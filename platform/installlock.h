#pragma once

#include <string>

// The system's part of the installation journal (platform/installjournal.h): file identities and the program
// folder's lock. One form per system.
namespace platform {

// The identity of what is at path (a link is not followed); 0 when there is nothing.
unsigned long long FileIdentity(const std::string& path);

// Takes the program folder's installation lock, never inherited by a program the process starts; wait: until
// the folder is free. The lock's handle, or -1 when the folder is taken or cannot be locked.
int LockInstallFolder(const std::string& programDir, bool wait);
// Releases the lock.
void UnlockInstallFolder(int handle);

} // namespace platform
