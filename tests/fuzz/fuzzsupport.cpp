/*
 * Gives the fuzz targets their input splitting, property check, scratch folder and folder
 * snapshots. The file system calls report through error codes, not exceptions, and most failures
 * are passed over; a scratch folder that cannot be made ends the run through Require. A target can
 * clear the folder for each input and compare listings taken before and after the code it tries.
 */
#include "tests/fuzz/fuzzsupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> SplitInput(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // With count 2, the text a, 0x1E, b, 0x1E, c gives "a" and then b, 0x1E, c as one piece; with
    // count 3 and no separator, the whole text is followed by two empty pieces.
    while (pieces.size() + 1 < count) {
        const std::size_t separator = text.find('\x1e', start);
        if (separator == std::string::npos)
            break;
        pieces.push_back(text.substr(start, separator - start));
        start = separator + 1;
    }
    pieces.push_back(start <= text.size() ? text.substr(start) : std::string());
    pieces.resize(count);
    return pieces;
}

void Require(bool condition, const char* property)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz target: property broken: %s\n", property);
    // abort runs no destructors, so a scratch folder made earlier stays on disk after a broken
    // property.
    std::abort();
}

FuzzScratch::FuzzScratch()
{
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const fs::path candidate = base / ("vlfuzz." + std::to_string(random()));
        // create_directory returns false for a folder that already exists, so one left by another
        // run is not taken over; a new number is tried, up to 100 times.
        if (fs::create_directory(candidate, error))
            m_path = candidate.string();
    }
    Require(!m_path.empty(), "a scratch folder can be made");
}

FuzzScratch::~FuzzScratch()
{
    std::error_code error;
    fs::remove_all(m_path, error);
}

void FuzzScratch::Clear(const std::vector<std::string>& folders) const
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_path, error))
        fs::remove_all(entry.path(), error);
    // Parents are made too: "program/skin/img" alone also yields "program" and "program/skin".
    for (const std::string& folder : folders)
        fs::create_directories(File(folder), error);
}

std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> TreeListing(const std::string& folder, bool withContents)
{
    std::vector<std::string> listing;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = fs::relative(it->path(), folder, error).string();
        // symlink_status looks at the link itself, not its target, so a link to a folder gets "@"
        // and not "/".
        const fs::file_status status = it->symlink_status(error);
        if (fs::is_symlink(status)) {
            listing.push_back(relative + "@");
        } else if (fs::is_directory(status)) {
            listing.push_back(relative + "/");
        } else if (withContents) {
            listing.push_back(relative + "=" + FileBytes(it->path().string()));
        } else {
            listing.push_back(relative);
        }
    }
    // Directory order is unspecified; sorting lets two listings be compared with ==.
    std::sort(listing.begin(), listing.end());
    return listing;
}
