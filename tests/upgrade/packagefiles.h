#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// Files, folders and zip archives for the installer's tests.

void MakeFolders(const std::string& path);
void PutFile(const std::string& path, const std::string& content, mode_t mode = 0644);
bool Exists(const std::string& path);
std::string Content(const std::string& path);
mode_t Mode(const std::string& path);
ino_t Inode(const std::string& path);
// Every file below root, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& root);
// Every file below root with its content, hidden work folders included.
std::map<std::string, std::string> TreeBelow(const std::string& root);

// A stand-in browser: a script that writes its version into ran.txt beside itself.
std::string BrowserScript(const std::string& version);

struct SZipEntry
{
    std::string name;
    std::string content;
    unsigned unixMode = 0100644; // with the file-type bits, as zip tools record it
    bool stored = false;         // not compressed
    bool madeOnWindows = false;  // recorded as packaging tools on Windows do: DOS attributes, no Unix mode
};

// An archive written with libzip, for entries the zip tool would not write as they are. False on failure.
bool WriteZip(const std::string& path, const std::vector<SZipEntry>& entries);
