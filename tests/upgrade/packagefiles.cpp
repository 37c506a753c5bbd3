/*
 * Builds and inspects the file trees that the installer tests compare. PutFile makes the folders
 * it needs, while WriteZip expects its folder to exist. Content, Mode and Inode give an empty or
 * zero result for a missing file, so Exists is what tells missing from empty.
 */
#include "tests/upgrade/packagefiles.h"

#include "base/textconv.h"
#include "upgrade/packageinstaller.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <zip.h>

void MakeFolders(const std::string& path)
{
    // Makes the parents from the top down: for /a/b/c first /a, then /a/b. The search starts at 1
    // to pass over the leading slash, and mkdir failing on an existing folder is ignored.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

void PutFile(const std::string& path, const std::string& content, mode_t mode)
{
    MakeFolders(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary) << content;
    // Set after writing, because the umask cuts the mode of a new file and an existing file keeps
    // its own.
    chmod(path.c_str(), mode);
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t Mode(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

ino_t Inode(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::vector<std::string> FilesBelow(const std::string& root)
{
    std::vector<std::wstring> files;
    ListFiles(WideFromUtf8(root), files);
    std::vector<std::string> relative;
    // The + 1 drops the separator, so root must be given without a trailing slash.
    for (const std::wstring& file : files)
        relative.push_back(Utf8FromWide(file).substr(root.size() + 1));
    std::sort(relative.begin(), relative.end());
    return relative;
}

std::map<std::string, std::string> TreeBelow(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const std::string& file : FilesBelow(root))
        tree[file] = Content(root + "/" + file);
    return tree;
}

std::string BrowserScript(const std::string& version)
{
    return "#!/bin/sh\necho " + version + " > \"$(dirname \"$0\")/ran.txt\"\n";
}

bool WriteZip(const std::string& path, const std::vector<SZipEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const SZipEntry& entry : entries) {
        // The source refers to the entry's bytes without copying them; they must stay in place
        // until zip_close reads them.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A successful add hands the source to the archive; after a failed one it still has to
            // be freed here.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (entry.madeOnWindows)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, 0x20); // the archive attribute
        else
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, entry.unixMode << 16);
        if (entry.stored)
            zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}
