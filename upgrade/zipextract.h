#pragma once

#include <set>
#include <string>

// Unpacks the zip archive at archivePath below destination (which must exist), keeping the archive's folder
// structure and the Unix permission bits it records. Non-zero when every file was written; zero on any
// failure. An archive that cannot be opened, fails its consistency check, or holds an entry that would land
// outside destination (an absolute name, a ".." component, a symbolic link) is refused before anything is
// written. "\" in entry names counts as a folder separator, as the packaging tools of other platforms write it.
//
// Entries that record no Unix permission bits (packaging tools of other systems write none) are written
// 0644; when withoutMode is given, each such file is added to it as destination + "/" + its relative path,
// so that the installation can give it the mode of the file it replaces.
int ZWZipExtract(const std::wstring& archivePath, const std::wstring& destination,
                 std::set<std::wstring>* withoutMode = nullptr);
