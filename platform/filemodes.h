#pragma once

#include <string>

namespace platform {

// Sets the permission bits of the folder a path names (a link to a folder is followed); false when the
// path is no folder or the bits cannot be set.
bool SetFolderMode(const std::string& path, unsigned mode);
// Sets the permission bits of a regular file. A link, a folder or anything else is left as it is (false),
// so that a link placed in a folder never passes the change on to what it points at.
bool SetRegularFileMode(const std::string& path, unsigned mode);

} // namespace platform
