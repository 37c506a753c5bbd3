/*
 * The package is unpacked beside the data, each installed file it replaces is renamed out of the
 * way, and the unpacked tree is then renamed into place. The package is removed only once
 * unpacking succeeded; later steps do not affect the result.
 */
#include "bench/upgrade/asideinstall.h"

#include "base/textconv.h"
#include "platform/filesystem.h"
#include "upgrade/packageinstaller.h"
#include "upgrade/zipextract.h"

#include <cstdio>
#include <vector>

namespace {

void MoveTree(const std::string& source, const std::string& destination)
{
    for (const platform::SFolderEntry& entry : platform::FolderEntries(source)) {
        const std::string from = source + "/" + entry.name;
        const std::string to = destination + "/" + entry.name;
        if (entry.isFolder) {
            // The folder must exist before files can be renamed into it.
            platform::MakeFolder(to, 0755);
            MoveTree(from, to);
        } else {
            std::rename(from.c_str(), to.c_str());
        }
    }
}

} // namespace

bool AsideInstall(const std::string& programDir, const std::string& dataDir, const std::string& package)
{
    const std::string temp = dataDir + "download/temp";
    const std::string program = programDir.substr(0, programDir.size() - 1);
    platform::MakeFolder(temp, 0755);
    if (ZWZipExtract(WideFromUtf8(package), WideFromUtf8(temp)) == 0)
        return false;
    platform::RemoveFile(package);
    std::vector<std::wstring> files;
    ListFiles(WideFromUtf8(temp), files);
    for (const std::wstring& file : files) {
        // Cutting off the temp prefix leaves "/module0/part0.bin", which is why program has lost
        // its trailing slash.
        const std::string target = program + Utf8FromWide(file).substr(temp.size());
        const std::string aside = target + ".[tmpfile]." + Utf8FromWide(NewGuidText());
        // For a file new in this package the rename finds nothing and has no effect.
        std::rename(target.c_str(), aside.c_str());
    }
    MoveTree(temp, program);
    DeleteFilesInTree(WideFromUtf8(temp), L"");
    DeleteFilesInTree(WideFromUtf8(program), L"[tmpfile]");
    return true;
}
