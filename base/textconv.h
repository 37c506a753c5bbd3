#pragma once

#include <string>

// Wide texts are the platform's wchar_t strings: UTF-32 where wchar_t has 4 bytes (Linux), UTF-16 where it has
// 2 (Windows); narrow texts are bytes.
// The narrow encoding of file names and the log is the locale's, which is UTF-8 on this platform.
std::string Utf8FromWide(const wchar_t* text);
std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const char* text);
std::wstring WideFromUtf8(const std::string& text);
std::string AnsiFromWide(const wchar_t* text);
std::string AnsiFromWide(const std::wstring& text);
// Malformed UTF-8 yields the empty text.
std::string AnsiFromUtf8(const std::string& text);
