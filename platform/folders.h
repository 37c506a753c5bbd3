#pragma once

#include <string>

namespace platform {

// The user's home directory: $HOME, else the password database's entry; empty when neither has one.
std::string HomeDirectory();
// Full path of the running program (/proc/self/exe), UTF-8; empty when it cannot be read.
std::string ExecutablePath();
// The user's Documents folder as XDG names it (XDG_DOCUMENTS_DIR in user-dirs.dirs), else $HOME/Documents;
// UTF-8 without a trailing slash; empty when there is no home directory. Nothing is created.
std::string DocumentsFolder();
// Creates one directory level; an existing directory is fine. ownerOnly gives mode 0700.
bool CreateDirectoryLevel(const std::string& utf8Path, bool ownerOnly);

} // namespace platform
