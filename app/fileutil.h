#pragma once

#include <string>

bool FileExists(const wchar_t* path);
bool FileExists(const std::wstring& path);
std::wstring FileNameOfPath(const wchar_t* path);
std::wstring FileNameOfPath(const std::wstring& path);

// An empty pattern removes the whole tree, directories included, and returns whether the top directory
// went; a non-empty pattern deletes the files whose names contain it anywhere in the tree and keeps every
// directory. Symbolic links are never followed: a link is removed like a file. Paths have no length
// limit here, so a deep tree is handled completely instead of being cut at the Windows 259 characters.
bool DeleteFilesInTree(const wchar_t* directory, const wchar_t* pattern);
bool DeleteFilesInTree(const std::wstring& directory, const std::wstring& pattern);

bool ReadWholeFile(const std::string& utf8Path, std::string& text);
bool WriteWholeFile(const std::string& utf8Path, const std::string& text);
// WriteWholeFile for files that hold credentials or session cookies: the file is readable by its owner only.
bool WritePrivateFile(const std::string& utf8Path, const std::string& text);
