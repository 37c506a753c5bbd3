#pragma once

#include <string>

namespace platform {

// Profile (ini) files in the Windows syntax: "[Section]" lines and "key=value" lines, section and key
// names compared without regard to ASCII case, blanks around names and values ignored, "\r\n" and "\n"
// line ends both read. Files are UTF-8; a byte-order mark before the first line is no part of it.

// Reads a value as the Windows profile functions do with a buffer of 520 characters: at most 519
// characters come back. A missing file, section or key gives the default (cut the same way).
std::wstring ReadProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue);

// Whether the section holds the key (an empty value counts as set).
bool ProfileHasKey(const std::wstring& path, const std::wstring& section, const std::wstring& key);

// Why a file at the path cannot serve as a profile file, in words ("it is a folder", "it cannot be read:
// Permission denied", "it holds no [section] line"); empty when it can, or when nothing is there.
std::string ProfileFileProblem(const std::wstring& path);

// Writes one key, creating the file and the section when missing and keeping every other line of the
// file as it was. Line breaks in the section, key or value are dropped, so a value can never start a
// line of its own. Returns false when the file cannot be written.
bool WriteProfileString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value);

} // namespace platform
