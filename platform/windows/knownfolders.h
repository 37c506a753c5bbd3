#pragma once

#include <windows.h>

#include <string>

namespace platform::win {

// A known folder of the current user (FOLDERID_Documents, FOLDERID_LocalAppData, …) as UTF-8 with "/"
// separators and no trailing one; empty when the system has none.
std::string KnownFolder(const GUID& id);

} // namespace platform::win
