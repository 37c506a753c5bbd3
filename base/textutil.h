#pragma once

// Errors in base/: a helper that can fail says so by its return value (false, or the empty result its comment
// names); nothing here throws, aborts or shows anything.

#include <string>
#include <vector>

// Cuts at every separator but stops at the first empty piece: the rest, separator included, is the last piece.
std::vector<std::string> SplitString(const std::string& separator, const std::string& text);
// Cuts at every separator and keeps empty pieces: n separators give n + 1 pieces.
std::vector<std::string> SplitAll(const std::string& separator, const std::string& text);
// Searches on after each inserted replacement, so a replacement holding the pattern does not loop.
void ReplaceAll(const std::string& pattern, const std::string& replacement, std::string& text);
// The text after the first open marker, up to the first close marker after it (or to the end when there
// is none); empty when the open marker is missing.
std::string TextBetween(const std::string& text, const std::string& open, const std::string& close);
// Whether the text begins with the prefix, ASCII letters compared without case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix);
// Removes space, tab, line feed, vertical tab, form feed and carriage return at both ends.
std::string TrimSpace(const std::string& text);
// A telephone number as the operations log shows it: every digit but the last four written as "*"
// ("13800138000" gives "*******8000"); other characters stay.
std::string MaskedNumber(const std::string& number);
// Every "%" followed by two hexadecimal digits replaced by that byte; any other "%" stays as it is.
std::string PercentDecoded(const std::string& text);

// One argument of FormatPrintf: a wide text for %s, an integer for %d.
struct PrintfArg
{
    PrintfArg(const std::wstring& text) : text(text) {}
    PrintfArg(const wchar_t* text) : text(text ? text : L"") {}
    PrintfArg(long long number) : number(number), isNumber(true) {}
    PrintfArg(int number) : number(number), isNumber(true) {}
    std::wstring text;
    long long number = 0;
    bool isNumber = false;
};

// The printf conventions the program's wide templates use: %s a wide text, %d an integer, %% a percent
// sign. A directive without its argument is dropped; anything else is copied as it stands.
std::wstring FormatPrintf(const std::wstring& format, const std::vector<PrintfArg>& args);
