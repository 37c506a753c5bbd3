/*
 * Unpacks a zip archive in two passes over one open handle. ReadEntries first turns every entry
 * into an SEntry with a cleaned relative path and a mode, and a single unacceptable name, symbolic
 * link or unreadable record ends the run there. WriteEntry then creates the folders and files in
 * archive order, using the stored index to get back to the entry's data. The first failure in
 * either pass makes the result 0.
 */
#include "upgrade/zipextract.h"

#include "base/textconv.h"
#include "platform/filesystem.h"

#include <vector>
#include <zip.h>

namespace {

// Unix file-type bits as zip archives store them in the upper half of the external attributes.
constexpr unsigned kUnixTypeMask = 0170000;
constexpr unsigned kUnixSymlink = 0120000;

struct SEntry
{
    zip_uint64_t index = 0;
    std::vector<std::string> components; // the relative path below the destination, never empty
    bool isFolder = false;
    unsigned mode = 0644;
    bool hasMode = false; // the archive recorded Unix permission bits for it
};

// Closes the archive however the unpacking ends.
class CArchive
{
public:
    explicit CArchive(const std::string& path)
    {
        int error = 0;
        m_archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    }
    ~CArchive()
    {
        // The archive is only read, so it is discarded rather than closed with changes written
        // back.
        if (m_archive)
            zip_discard(m_archive);
    }
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    zip_t* Get() const { return m_archive; }

private:
    zip_t* m_archive = nullptr;
};

// False for a name that would reach outside the destination folder.
bool SplitEntryName(std::string name, std::vector<std::string>& components, bool& isFolder)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name.front() == '/')
        return false;
    isFolder = name.back() == '/';
    components.clear();
    size_t start = 0;
    // An entry "lib\.\a.so" becomes "lib/./a.so" and then {"lib", "a.so"}. Any ".." is refused,
    // even in "a/../b", which would stay inside.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string piece = name.substr(start, end - start);
        if (piece == "..")
            return false;
        if (!piece.empty() && piece != ".")
            components.push_back(piece);
        start = end + 1;
    }
    // A folder entry such as "./" passes with no components, while a file named just "." is
    // refused.
    return !components.empty() || isFolder;
}

bool ReadEntries(zip_t* archive, std::vector<SEntry>& entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return false;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
        if (!name)
            return false;
        SEntry entry;
        entry.index = i;
        if (!SplitEntryName(name, entry.components, entry.isFolder))
            return false;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) != 0)
            return false;
        if (opsys == ZIP_OPSYS_UNIX) {
            // Attributes 0x81ED0000 give 0100755: a regular file with permissions 0755. Entries
            // from other systems keep the default 0644 and hasMode false.
            const unsigned unixMode = attributes >> 16;
            if ((unixMode & kUnixTypeMask) == kUnixSymlink)
                return false;
            // Only the permission bits are taken: set-id bits from a package are never applied.
            if ((unixMode & kUnixTypeMask) != 0 && (unixMode & 0777) != 0) {
                entry.mode = unixMode & 0777;
                entry.hasMode = true;
            }
        }
        // Dropping entries without components here is what lets WriteEntry call back() unchecked.
        if (!entry.components.empty())
            entries.push_back(entry);
    }
    return true;
}

bool WriteEntry(zip_t* archive, const SEntry& entry, const std::string& destination)
{
    std::string path = destination;
    // Parents are made for each entry, so the archive need not list its folders: "a/b/c.txt" makes
    // "a", then "a/b".
    for (size_t i = 0; i + 1 < entry.components.size(); ++i) {
        path += "/" + entry.components[i];
        if (!platform::MakeFolder(path, 0755))
            return false;
    }
    path += "/" + entry.components.back();
    if (entry.isFolder)
        return platform::MakeFolder(path, 0755);

    zip_file_t* source = zip_fopen_index(archive, entry.index, 0);
    if (!source)
        return false;
    zip_stat_t recorded;
    zip_stat_init(&recorded);
    platform::CNewFile file(path);
    // An entry without a recorded size fails here, because the byte count below would have nothing
    // to be compared with.
    bool ok = file.IsOpen() && zip_stat_index(archive, entry.index, 0, &recorded) == 0 &&
              (recorded.valid & ZIP_STAT_SIZE) != 0;
    zip_uint64_t written = 0;
    std::vector<char> buffer(256 * 1024);
    while (ok) {
        const zip_int64_t got = zip_fread(source, buffer.data(), buffer.size());
        if (got < 0)
            ok = false; // damaged data, a CRC mismatch included
        // Zero is the normal end of the data and leaves ok as it is.
        if (got <= 0)
            break;
        ok = file.Write(buffer.data(), static_cast<size_t>(got));
        written += static_cast<zip_uint64_t>(got);
    }
    if (zip_fclose(source) != 0 || written != recorded.size)
        ok = false;
    // Finish stands to the left of && so that it is called after a failed read or write too.
    if (file.IsOpen())
        ok = file.Finish(entry.mode) && ok;
    return ok;
}

} // namespace

int ZWZipExtract(const std::wstring& archivePath, const std::wstring& destination, std::set<std::wstring>* withoutMode)
{
    CArchive archive(AnsiFromWide(archivePath));
    if (!archive.Get())
        return 0;
    // Every entry is checked before the first one is written, so a refused archive leaves nothing behind.
    std::vector<SEntry> entries;
    if (!ReadEntries(archive.Get(), entries))
        return 0;
    std::string target = AnsiFromWide(destination);
    // "/opt/x//" becomes "/opt/x", so the joined paths get a single slash; a lone "/" is kept.
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    // A failure part way returns at once: entries already written stay on disk, and names already
    // added stay in withoutMode.
    for (const SEntry& entry : entries) {
        if (!WriteEntry(archive.Get(), entry, target))
            return 0;
        if (withoutMode && !entry.isFolder && !entry.hasMode) {
            std::string path = target;
            for (const std::string& component : entry.components)
                path += "/" + component;
            withoutMode->insert(WideFromUtf8(path));
        }
    }
    return 1;
}
