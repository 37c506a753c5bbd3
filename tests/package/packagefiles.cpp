/*
 * Finds the single built .deb, unpacks it through a shell command, and picks lines or values out
 * of text. UnpackPackage takes its path from BuiltPackage, quotes both paths with ShellQuoted and
 * hands the command to RunCommand. The text helpers keep no state and work on strings the caller
 * already holds.
 */
#include "tests/package/packagefiles.h"

#include <array>
#include <cstdio>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

std::string BuiltPackage()
{
    std::vector<std::string> found;
    if (DIR* folder = opendir(VL_PACKAGE_DIR)) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0)
                found.push_back(std::string(VL_PACKAGE_DIR) + "/" + name);
        }
        closedir(folder);
    }
    // Two packages give an empty path just as none does, so a leftover build is never picked by
    // directory order.
    return found.size() == 1 ? found.front() : std::string();
}

bool UnpackPackage(const std::string& root)
{
    const std::string package = BuiltPackage();
    if (package.empty()) {
        std::fprintf(stderr, "no package in %s\n", VL_PACKAGE_DIR);
        return false;
    }
    const SCommandResult unpack = RunCommand("dpkg-deb -x " + ShellQuoted(package) + " " + ShellQuoted(root));
    if (unpack.status != 0)
        std::fprintf(stderr, "dpkg-deb -x failed: %s\n", unpack.output.c_str());
    return unpack.status == 0 && chmod(root.c_str(), 0755) == 0;
}

SCommandResult RunCommand(const std::string& commandLine)
{
    SCommandResult result;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    size_t n = 0;
    // Reading to the end before pclose keeps a command with much output from blocking on a full
    // pipe.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // Exit code 2 arrives as 2; a shell ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes, escapes and reopens
    // them: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

std::string DesktopEntryValue(const std::string& desktopFileText, const std::string& key)
{
    std::istringstream in(desktopFileText);
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
        // Every group header resets the flag, so a same-named key in a later group is not matched.
        if (!line.empty() && line[0] == '[')
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return std::string();
}
