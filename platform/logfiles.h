#pragma once

#include <string>

namespace platform {

// The operations log's folder: $XDG_STATE_HOME/vlBrowser/ when XDG_STATE_HOME is an absolute path, else
// <home>/.local/state/vlBrowser/; UTF-8 with a trailing "/"; empty without a home directory.
std::string OperationsLogFolder();

// Creates a folder and its missing parents (parents with mode 0755 less the umask, as mkdir -p does);
// the folder itself is given mode; an existing folder is fine and keeps its mode.
bool MakeFolderPath(const std::string& folder, unsigned mode);

// Appends bytes to a file in one write, creating it readable and writable by its owner only; an existing
// file with wider permissions is narrowed to that. A link is never followed. False when nothing could be
// written.
bool AppendPrivateFile(const std::string& path, const std::string& bytes);

// Whether this user may create files in the folder (false for a folder that does not exist).
bool FolderWritable(const std::string& folder);

} // namespace platform
