#pragma once

#include <string>

// The program's own files in the data directory, by name.
extern const wchar_t* const kAppIniName;        // the global configuration
extern const wchar_t* const kDatabaseName;      // the remembered accounts
extern const wchar_t* const kWorkingCookieName; // the back-office sign-in's cookie file

// Whether a file name of the data directory is one of the program's fixed files: app.ini, main.db with
// SQLite's journal files beside it, the working cookie file.
bool IsProgramFileName(const std::wstring& name);

// At start: the data directory owner-only (0700) and the program's files in it readable by their owner only
// (0600): the fixed files above and the per-user ".ini" and ".cookie" files. Nothing else in the directory is
// touched, links and folders included. A directory that existed before the program made it owner-only
// gets the same protection as a new one.
void SecureDataDirectory();
