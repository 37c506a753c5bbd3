#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Shared ground of the fuzz targets.

// An input that carries several texts separates them with the byte 0x1E (record separator): the first
// count - 1 separators cut, the last piece keeps the rest. Missing pieces are empty.
std::vector<std::string> SplitInput(const std::uint8_t* data, std::size_t size, std::size_t count);

// Ends the run with what failed when a promised property does not hold; libFuzzer keeps the input.
void Require(bool condition, const char* property);

// A scratch folder of its own under $TMPDIR (else /tmp) for the whole run, removed at exit.
class FuzzScratch
{
public:
    FuzzScratch();
    ~FuzzScratch();
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;

    // The folder's path without a trailing slash.
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Removes everything inside the folder and makes the named sub-folders again (empty).
    void Clear(const std::vector<std::string>& folders = {}) const;

private:
    std::string m_path;
};

// The file's bytes, zero bytes included (the program's ReadWholeFile stops at the first one); empty when
// it cannot be read.
std::string FileBytes(const std::string& path);

// Regular files and folders below folder, as relative paths ("a/b", folders with a trailing "/"),
// sorted; with each file's bytes when withContents is set. Links are listed with a trailing "@".
std::vector<std::string> TreeListing(const std::string& folder, bool withContents);
