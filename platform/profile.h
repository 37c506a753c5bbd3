#pragma once

#include <string>

namespace platform {

// Profile (ini) files in the Windows syntax: "[Section]" lines and "key=value" lines, section and key
// names compared without regard to ASCII case, blanks around names and values ignored, "\r\n" and "\n"
// line ends both read. Files are UTF-8.

// Reads a value as the Windows profile functions do with a buffer of 520 characters: at most 519
// characters come back. A missing file, section or key gives the default (cut the same way).
std::wstring ReadProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue);

// Writes one key, creating the file and the section when missing and keeping every other line of the
// file as it was. Line breaks in the section, key or value are dropped, so a value can never start a
// line of its own. Returns false when the file cannot be written.
bool WriteProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value);

} // namespace platform
