/*
 * Helpers on the POSIX and C file calls: an existence test, the last part of a path, deletion
 * throughout a tree, and reading and writing whole files. The overloads that take wide pointers
 * deal with null and pass on to the string overloads, which do the work. No state is kept between
 * calls.
 */
#include "app/fileutil.h"

#include "app/textconv.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool FileExists(const wchar_t* path)
{
    // The explicit std::wstring selects the other overload; passing path itself would call this
    // one again without end.
    return path && FileExists(std::wstring(path));
}

// True for a folder as well. stat follows links, so a link whose target is gone counts as missing.
bool FileExists(const std::wstring& path)
{
    struct stat info;
    return !path.empty() && stat(AnsiFromWide(path).c_str(), &info) == 0;
}

std::wstring FileNameOfPath(const wchar_t* path)
{
    return path ? FileNameOfPath(std::wstring(path)) : std::wstring();
}

std::wstring FileNameOfPath(const std::wstring& path)
{
    // Both separators count, so "a\b/c.txt" gives "c.txt". A path that ends in a separator gives
    // an empty name.
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool DeleteFilesInTree(const wchar_t* directory, const wchar_t* pattern)
{
    // Null means nothing to do, unlike an empty pattern, which removes the whole tree.
    if (!directory || !pattern)
        return true;
    return DeleteFilesInTree(std::wstring(directory), std::wstring(pattern));
}

bool DeleteFilesInTree(const std::wstring& directory, const std::wstring& pattern)
{
    const std::string dir = AnsiFromWide(directory);
    // The names are collected and the folder is closed before anything is deleted, so the listing
    // is not changed while it is read and the recursion holds no folder open at each level.
    std::vector<std::string> names;
    if (DIR* stream = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(stream);
    }
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat info;
        // lstat describes the link itself, so a link to a folder reaches unlink below; with stat
        // the recursion would go on into a folder outside the tree.
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            DeleteFilesInTree(WideFromUtf8(path), pattern);
        } else if (pattern.empty() || WideFromUtf8(name).find(pattern) != std::wstring::npos) {
            unlink(path.c_str());
        }
    }
    // rmdir takes only an empty folder, so anything left further down makes this false too; that
    // is why the recursive call's result can be ignored.
    if (pattern.empty())
        return rmdir(dir.c_str()) == 0;
    return true;
}

bool ReadWholeFile(const std::string& utf8Path, std::string& text)
{
    FILE* file = std::fopen(AnsiFromUtf8(utf8Path).c_str(), "rb");
    if (!file)
        return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // One byte more than the size, for the closing zero; an empty file needs just that byte.
    std::vector<char> buffer(size > 0 ? size + 1 : 1, '\0');
    const size_t got = size > 0 ? std::fread(buffer.data(), 1, static_cast<size_t>(size), file) : 0;
    buffer[got] = '\0'; // a file that shrank meanwhile yields what was read
    const bool failed = size < 0 || std::ferror(file);
    std::fclose(file);
    if (failed)
        return false;
    // Copies up to the first zero byte. On the failing paths above, text keeps its old content.
    text.assign(buffer.data());
    return true;
}

bool WriteWholeFile(const std::string& utf8Path, const std::string& text)
{
    FILE* file = std::fopen(AnsiFromUtf8(utf8Path).c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return true;
}

bool WritePrivateFile(const std::string& utf8Path, const std::string& text)
{
    const std::string path = AnsiFromUtf8(utf8Path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    fchmod(fd, 0600); // an existing file keeps its old mode through open()
    size_t written = 0;
    // write may take only a part, so the rest is offered again until all is written or a call
    // makes no progress.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    close(fd);
    // False after a partial write; the old content is gone by then, as open has already truncated
    // the file.
    return written == text.size();
}
