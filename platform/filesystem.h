#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// File-system calls of the operating system: existence, tree deletion and owner-only files.
bool FileExists(const wchar_t* path);
bool FileExists(const std::wstring& path);

// An empty pattern removes the whole tree, directories included, and returns whether the top directory
// went; a non-empty pattern deletes the files whose names contain it anywhere in the tree and keeps every
// directory. Symbolic links are never followed: a link is removed like a file. Paths have no length
// limit here, so a deep tree is handled completely instead of being cut at the Windows 259 characters.
bool DeleteFilesInTree(const wchar_t* directory, const wchar_t* pattern);
bool DeleteFilesInTree(const std::wstring& directory, const std::wstring& pattern);

// WriteWholeFile for the files of the data directory (credentials, session cookies, settings): the text goes
// into a new owner-only file beside the path, which then replaces what the path names. A link at the path is
// replaced itself, never written through; a folder there is refused (false).
bool WritePrivateFile(const std::string& utf8Path, const std::string& text);

namespace platform {

// std::fopen for a UTF-8 path, whatever the narrow encoding of the C library's own names is.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

struct SFolderEntry
{
    std::string name; // as the file system holds it, byte for byte
    bool isFolder = false;
};

// Entries of one folder except "." and ".."; links are never followed (a link to a folder is no folder).
std::vector<SFolderEntry> FolderEntries(const std::string& folder);
// Opens a file for writing from its start, owner-only (0600) from its first byte; a link at the path is
// refused (null).
std::FILE* OpenPrivateFileForWriting(const std::string& path);
// Creates an empty owner-only file when nothing is at the path, so that a library that creates files with
// its own mode (SQLite) finds one; true when the path held something already or now holds the new file.
bool CreatePrivateFileIfMissing(const std::string& path);
// The system's reason why the path does not open for reading, empty when it opens; missing tells that
// nothing is there (or only a link to nothing).
std::string ReadProblem(const std::string& path, bool& missing);
// Whether the path is a folder itself (not a link to one).
bool IsFolder(const std::string& path);
// Removes one file or link; false when it was not removed.
bool RemoveFile(const std::string& path);
// Creates one folder with the given mode; an existing folder is fine, an existing file is not.
bool MakeFolder(const std::string& path, unsigned mode);
// The permission bits (07777) of a plain file; false for anything else (a link's bits say nothing of its
// target) and when it cannot be looked at.
bool FilePermissions(const std::string& path, unsigned& mode);
// Sets the permission bits of a plain file (a link is left alone); false when they were not set.
bool SetFilePermissions(const std::string& path, unsigned mode);

// A new file written in pieces: created owner-only without following a link, given its final mode on Finish.
// Its creation, each write and Finish are steps of an installation (installsteps.h).
class CNewFile
{
public:
    explicit CNewFile(const std::string& path);
    ~CNewFile();
    CNewFile(const CNewFile&) = delete;
    CNewFile& operator=(const CNewFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const char* data, size_t size);
    // Sets the permission bits and closes; false when either failed or an earlier write did.
    bool Finish(unsigned mode);

private:
    int m_fd = -1;
    bool m_failed = false;
};

} // namespace platform
