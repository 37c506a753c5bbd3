#pragma once

#include <string>
#include <vector>

// The Debian package that the package_build test made from this build tree, and small helpers to look at it.

// Its path; empty when there is not exactly one package in the test's package folder.
std::string BuiltPackage();

// Unpacks the package (dpkg-deb -x) into root, which stands for "/": everyone may walk it, as they walk /opt.
bool UnpackPackage(const std::string& root);

struct SCommandResult
{
    int status = -1;    // the exit status; -1 when the command could not run or was killed
    std::string output; // standard output and standard error together
};
// Runs a shell command line to its end.
SCommandResult RunCommand(const std::string& commandLine);
// A text quoted for the shell.
std::string ShellQuoted(const std::string& text);

// The lines of text that start with prefix ("E: " for a validator's errors).
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

// key=value lines of a .desktop file's [Desktop Entry] group.
std::string DesktopEntryValue(const std::string& desktopFileText, const std::string& key);
