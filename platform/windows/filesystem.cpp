/*
 * Reads, writes, lists and deletes files and folders with the wide Windows API, taking paths as
 * UTF-8 or wide text and passing them through WidePath first. IsLinkOrFile decides what counts as
 * a real folder, and the listing, deleting and folder tests share it, so a link found in a tree is
 * removed or reported but not entered. Files meant to be private are created with the owner-only
 * access list. CNewFile keeps one handle from its constructor through Write to Finish, which sets
 * the final mode and closes it.
 */
#include "platform/filesystem.h"

#include "base/textconv.h"
#include "platform/windows/winfiles.h"

#include <fcntl.h>
#include <io.h>

using platform::win::WidePath;

namespace {

bool IsLinkOrFile(DWORD attributes)
{
    // The reparse bit is tested as well because a link to a folder also carries the directory bit,
    // and the directory bit alone would let a recursion leave the tree.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Removes one entry that is no real folder: a file, or a link (a folder link goes with RemoveDirectoryW).
bool RemoveEntry(const std::wstring& path, DWORD attributes)
{
    // DeleteFileW refuses a read-only file, so the attribute goes first. A failure here is not
    // tested, as the deletion below then reports it.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryW(path.c_str()) != 0;
    return DeleteFileW(path.c_str()) != 0;
}

// The entries of a folder with their attributes; a link is listed, never entered.
template <typename Visit> void ForEachEntry(const std::wstring& folder, Visit visit)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    // A folder that is missing, or cannot be read, yields no visits, just as an empty one does.
    // Callers cannot tell these cases apart.
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            visit(name, found.dwFileAttributes);
    } while (FindNextFileW(search, &found));
    // The search has to be closed before the caller removes the folder: an open search handle
    // keeps the folder in use. DeleteTree relies on this when it calls RemoveDirectoryW after the
    // listing.
    FindClose(search);
}

// Walks depth first. The pattern is a plain, case-sensitive part of the entry's own name, not a
// wildcard: "log" matches "a.log.1" but not "LOG". An empty pattern matches everything and removes
// the folders too.
bool DeleteTree(const std::wstring& dir, const std::wstring& pattern)
{
    ForEachEntry(dir, [&](const std::wstring& name, DWORD attributes) {
        const std::wstring path = dir + L"\\" + name;
        if (!IsLinkOrFile(attributes))
            DeleteTree(path, pattern);
        else if (pattern.empty() || name.find(pattern) != std::wstring::npos)
            RemoveEntry(path, attributes);
    });
    // Results of the single removals are dropped. RemoveDirectoryW fails on a folder that still
    // holds something, so with an empty pattern this one result covers everything below. With a
    // pattern the folders stay and the answer is true, even if a matching file could not be
    // deleted.
    if (pattern.empty())
        return RemoveDirectoryW(dir.c_str()) != 0;
    return true;
}

// Opens an existing file or folder itself (a link is not followed) to change its access list.
HANDLE OpenForSecurity(const std::wstring& path)
{
    return CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Asks the open handle instead of the path, so the answer is about the very object the caller goes
// on to change.
bool IsPlainFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The read-only attribute stands for a mode without the owner's write bit.
bool SetReadOnly(HANDLE file, unsigned mode)
{
    // The structure also carries the file's times. It is read first and written back whole, so
    // that only the attributes change.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return false;
    if (mode & 0200)
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    else
        basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    // Windows takes an attribute value of 0 as "leave unchanged". A file whose sole attribute was
    // read-only would reach 0 after the bit is cleared and stay read-only; FILE_ATTRIBUTE_NORMAL
    // makes the change count.
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool WriteAll(HANDLE file, const char* data, size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB. A
        // bare cast would turn 5 GiB into 1 GiB, while this loop makes at least five writes.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        // A write that succeeds with no bytes counts as a failure, since the loop would otherwise
        // never end.
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

namespace platform {

// Returns null on failure, as fopen does, and the caller closes the stream.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode)
{
    return _wfopen(WidePath(utf8Path).c_str(), WideFromUtf8(mode).c_str());
}

} // namespace platform

bool FileExists(const wchar_t* path)
{
    return path && FileExists(std::wstring(path));
}

// A folder counts as existing too, and so does a link whose target is gone, because the attributes
// are those of the link itself.
bool FileExists(const std::wstring& path)
{
    return !path.empty() && GetFileAttributesW(WidePath(Utf8FromWide(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A null argument deletes nothing and counts as success. It is not the same as an empty pattern,
// which deletes the whole tree.
bool DeleteFilesInTree(const wchar_t* directory, const wchar_t* pattern)
{
    if (!directory || !pattern)
        return true;
    return DeleteFilesInTree(std::wstring(directory), std::wstring(pattern));
}

// With an empty pattern the directory itself is removed along with its content.
bool DeleteFilesInTree(const std::wstring& directory, const std::wstring& pattern)
{
    std::wstring dir = WidePath(Utf8FromWide(directory));
    // DeleteTree adds its own separator before each name, so trailing ones are cut here.
    while (dir.size() > 1 && dir.back() == L'\\')
        dir.pop_back();
    return DeleteTree(dir, pattern);
}

bool WritePrivateFile(const std::string& utf8Path, const std::string& text)
{
    // Share mode 0 keeps other openers out until the handle is closed, so nobody reads a
    // half-written text.
    const HANDLE file =
        CreateFileW(WidePath(utf8Path).c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0,
                    platform::win::OwnerOnlyAttributes(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // An existing file keeps its old access list through CREATE_ALWAYS.
    bool ok = platform::win::SetOwnerOnly(file, true);
    ok = WriteAll(file, text.data(), text.size()) && ok;
    // CloseHandle stands first so that it runs even when an earlier step failed.
    return CloseHandle(file) && ok;
}

namespace platform {

// A link to a folder is listed with isFolder false, which keeps callers that recurse on that flag
// inside the tree.
std::vector<SFolderEntry> FolderEntries(const std::string& folder)
{
    std::vector<SFolderEntry> entries;
    ForEachEntry(WidePath(folder), [&](const std::wstring& name, DWORD attributes) {
        entries.push_back({Utf8FromWide(name), !IsLinkOrFile(attributes)});
    });
    return entries;
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !IsLinkOrFile(attributes);
}

// Opens with OPEN_ALWAYS, which leaves existing content alone until the checks have passed.
// Returns null on failure; on success the caller owns the stream, and closing it closes the
// handle.
std::FILE* OpenPrivateFileForWriting(const std::string& path)
{
    // A link at the path is opened as itself, and refused: nothing is written through it.
    const HANDLE file =
        CreateFileW(WidePath(path).c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, win::OwnerOnlyAttributes(),
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    // A device (wine's /dev/full) keeps its own access, as on Linux.
    const bool device = GetFileType(file) != FILE_TYPE_DISK;
    // The order matters: the object must be a plain file before its access list is changed, and
    // SetEndOfFile comes last, cutting the file to nothing because the position is still 0.
    if (!device && (!IsPlainFile(file) || !win::SetOwnerOnly(file, true) || !SetEndOfFile(file))) {
        CloseHandle(file);
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    // The descriptor has owned the handle since _open_osfhandle, so _close releases both, and a
    // CloseHandle here would close the handle a second time.
    if (!stream)
        _close(descriptor);
    return stream;
}

bool CreatePrivateFileIfMissing(const std::string& path)
{
    // CREATE_NEW tests and creates in one step, so two processes cannot both create the file. One
    // that exists is left untouched and counts as success.
    const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, win::OwnerOnlyAttributes(), CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        return CloseHandle(file) != 0;
    return GetLastError() == ERROR_FILE_EXISTS;
}

// Returns an empty text if the path can be opened for reading, a folder included. A missing file
// sets the flag and still gets a text, "Windows error 2".
std::string ReadProblem(const std::string& path, bool& missing)
{
    missing = false;
    const HANDLE file =
        CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return std::string();
    }
    // Taken before anything else is called, as later calls may replace the last error.
    const DWORD error = GetLastError();
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return error == ERROR_ACCESS_DENIED ? "Permission denied" : "Windows error " + std::to_string(error);
}

// Refuses a real folder, and returns false for a path that does not exist. A link is removed
// without touching its target.
bool RemoveFile(const std::string& path)
{
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && IsLinkOrFile(attributes) && RemoveEntry(wide, attributes);
}

bool MakeFolder(const std::string& path, unsigned mode)
{
    // Null makes the new folder inherit its parent's access list. A folder that already exists is
    // accepted below with the list it has.
    SECURITY_ATTRIBUTES* security = win::ModeIsOwnerOnly(mode) ? win::OwnerOnlyAttributes() : nullptr;
    if (CreateDirectoryW(WidePath(path).c_str(), security))
        return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path);
}

// Builds a Unix-like mode from the access list and the read-only attribute; mode is left unchanged
// when the result is false.
bool FilePermissions(const std::string& path, unsigned& mode)
{
    const HANDLE file = CreateFileW(WidePath(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool plain = IsPlainFile(file) && GetFileInformationByHandle(file, &info);
    if (plain) {
        mode = win::IsOwnerOnly(file) ? 0600 : 0644;
        // Clears the write bits: 0644 becomes 0444 and 0600 becomes 0400.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            mode &= ~0222u;
    }
    CloseHandle(file);
    return plain;
}

bool SetFilePermissions(const std::string& path, unsigned mode)
{
    const HANDLE file = OpenForSecurity(WidePath(path));
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = IsPlainFile(file) && win::SetOwnerOnly(file, win::ModeIsOwnerOnly(mode)) && SetReadOnly(file, mode);
    CloseHandle(file);
    return ok;
}

// m_fd holds the file's handle: Windows handles carry 32 significant bits, and INVALID_HANDLE_VALUE is -1.
CNewFile::CNewFile(const std::string& path)
{
    const std::wstring wide = WidePath(path);
    // A link at the path is refused, as the Linux layer's O_NOFOLLOW does.
    if (win::IsReparsePoint(wide))
        return;
    const HANDLE file = CreateFileW(
        wide.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
        win::OwnerOnlyAttributes(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_fd = HandleToLong(file);
}

// Without a call to Finish the handle is closed but the file stays on disk, with whatever was
// written.
CNewFile::~CNewFile()
{
    if (m_fd >= 0)
        CloseHandle(LongToHandle(m_fd));
}

// A failure sticks: later writes are refused and Finish returns false, so callers may check the
// result once at the end.
bool CNewFile::Write(const char* data, size_t size)
{
    if (m_fd < 0 || m_failed)
        return false;
    m_failed = !WriteAll(LongToHandle(m_fd), data, size);
    return !m_failed;
}

// Applies the mode after the last write and can succeed once at most.
bool CNewFile::Finish(unsigned mode)
{
    if (m_fd < 0)
        return false;
    const HANDLE file = LongToHandle(m_fd);
    bool ok = !m_failed && win::SetOwnerOnly(file, win::ModeIsOwnerOnly(mode)) && SetReadOnly(file, mode);
    ok = CloseHandle(file) && ok;
    // Keeps the destructor from closing the handle again.
    m_fd = -1;
    return ok;
}

} // namespace platform
