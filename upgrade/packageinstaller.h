#pragma once

// Errors in upgrade/: each step returns false; the dialog shows the message the installer set. Nothing throws.

#include <string>
#include <vector>

// Installs the package that <dataDir>download/update.txt names into programDir (both end with "/"), as one
// transaction: the package is unpacked into a staging folder inside the program folder and verified (sizes
// and checksums against the archive, modes as installed) before any installed file is touched; the swap is
// recorded in a journal there (platform/installjournal.h), and a failure at any step, or a kill that a
// later start completes, leaves either the installed version or the package's, never a mix. An
// installation an earlier run left unfinished is completed first. On success the aside files are gone and
// programDir + the browser's executable has been started, once no earlier copy holds the one-copy lock of
// dataDir (or at timing's endingCopyBound); on failure returns false with the text to show in message, and
// the browser is not started.
//
// Only the download folder is ever deleted in: a hand-off that names a package elsewhere is refused and
// only the hand-off file goes. Installed files never get group or other write, nor set-id bits: the two
// programs are 0755, other files keep the package's mode, or the mode of the file they replace (0644 for a
// new one) when the package records none, less those bits. A package that would put a file where a folder is
// installed, or a folder where a file is, is refused before anything is moved, with the message of a target
// that cannot be moved aside naming that path. Runs on the updater's only thread.
bool InstallPackage(const std::wstring& programDir, const std::wstring& dataDir, std::wstring& message);

// Every file below folder (no trailing "/") as folder + "/" + relative path, in enumeration order, depth first.
void ListFiles(const std::wstring& folder, std::vector<std::wstring>& list);

// An empty pattern removes folder with everything in it; otherwise deletes the files below folder whose
// names contain pattern and keeps every folder. Failures are ignored.
void DeleteTree(const std::wstring& folder, const std::wstring& pattern);

// A new GUID as 32 upper-case hexadecimal digits; the previous call's text when no GUID can be had.
std::wstring NewGuidText();
