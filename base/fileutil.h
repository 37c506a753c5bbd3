#pragma once

#include <string>

// Plain file helpers on the C library: names and whole-file reads and writes.
std::wstring FileNameOfPath(const wchar_t* path);
std::wstring FileNameOfPath(const std::wstring& path);

bool ReadWholeFile(const std::string& utf8Path, std::string& text);
bool WriteWholeFile(const std::string& utf8Path, const std::string& text);
