#pragma once

#include <string>

// The running program's directory with "/" separators and a trailing "/"; cached after the first call.
std::wstring GetProgramDir();
// The user's Documents folder with a trailing "/"; "/" alone when there is none (not cached then).
std::wstring GetDocumentsDir();

// The file that the system package installs beside both programs (packaging/package-managed): a program
// folder that holds it belongs to the package manager, which alone installs new versions there, whoever
// runs the programs and whatever they may write.
extern const wchar_t kPackageMarkerName[];
// Whether the program folder programDir (with its trailing "/") belongs to the package manager.
bool InstalledByPackageManager(const std::wstring& programDir);
