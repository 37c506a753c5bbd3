#pragma once

// Helpers of the Windows implementation of platform/ only: UTF-16 paths and owner-only access lists.

#include <windows.h>

#include <string>

namespace platform::win {

// The path as the wide file API takes it: UTF-16, "\" separators, and an absolute drive path given the
// "\\?\" prefix so that no length limit applies.
std::wstring WidePath(const std::string& utf8Path);
// A path that the API gave, as UTF-8 with "/" separators.
std::string Utf8Path(const std::wstring& widePath);

// Security attributes that give a new file or folder an access list letting only the current user in,
// with nothing inherited from its folder. Valid as long as the process runs.
SECURITY_ATTRIBUTES* OwnerOnlyAttributes();
// Gives an open file or folder (opened with WRITE_DAC) the owner-only list, or, when ownerOnly is false, the
// list its folder passes on.
bool SetOwnerOnly(HANDLE file, bool ownerOnly);
// Whether the open file's access list lets nobody but the current user (and the system) in.
bool IsOwnerOnly(HANDLE file);
// The Unix permission bits that the Linux layer takes, told by whether a mode leaves out group and others.
inline bool ModeIsOwnerOnly(unsigned mode)
{
    return (mode & 077) == 0;
}

// Whether anything stands at the path that is a link (a reparse point) itself.
bool IsReparsePoint(const std::wstring& path);

} // namespace platform::win
