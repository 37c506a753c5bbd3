#pragma once

// Errors in upgrade/: each step returns false and the installer puts back what it had moved; the dialog
// reports the failure in the upgrade log and its message. Nothing throws.

#include <functional>
#include <map>
#include <string>
#include <vector>

// The installed files one installation has moved out of the way: target path -> its aside path
// (target + ".[tmpfile]." + GUID text). Whatever is still listed when the installation ends is deleted by
// the clean-up; a file put back under its own name is taken off the list.
using AsideNames = std::map<std::wstring, std::wstring>;

// Installs the package that <dataDir>download/update.txt names into programDir (both end with "/"): unpacks it
// into <dataDir>download/temp, moves the installed files it replaces aside, moves the new ones in, cleans up
// and starts programDir + the browser's executable. On failure returns false with the text to show in
// message; the browser is not started then, and any installed file already moved aside is back in place.
// A package that would put a file where a folder is installed, or a folder where a file is, is refused
// before anything is moved, with the message of a target that cannot be moved aside naming that path.
// Runs on the updater's only thread.
bool InstallPackage(const std::wstring& programDir, const std::wstring& dataDir, std::wstring& message);

// Every file below folder (no trailing "/") as folder + "/" + relative path, in enumeration order, depth first.
void ListFiles(const std::wstring& folder, std::vector<std::wstring>& list);

// Moves every file below source into the same place below destination, creating folders as needed and
// skipping "Thumbs.db" and files ending in ".db". A file that cannot be moved in gets its installed copy back
// from asideNames.
void MoveTree(const std::wstring& source, const std::wstring& destination, AsideNames& asideNames);

// An empty pattern removes folder with everything in it; otherwise deletes the files below folder whose
// names contain pattern and keeps every folder. Failures are ignored.
void DeleteTree(const std::wstring& folder, const std::wstring& pattern);

// A new GUID as 32 upper-case hexadecimal digits; the previous call's text when no GUID can be had.
std::wstring NewGuidText();

// Tests replace the move that puts an unpacked file in place, to make it fail for chosen files. An empty
// function restores the real move.
using FileMover = std::function<bool(const std::string& from, const std::string& to)>;
void SetFileMoverForTesting(FileMover mover);
