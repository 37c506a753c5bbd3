#pragma once

#include <string>

// Numbers that other programs ask to dial: a tel:, callto: or sip: URL, as a desktop hands it to the
// program that handles the scheme.

// Whether text is such a URL (the scheme's name without regard to case).
bool IsExternalDialUrl(const std::string& text);

// The number of such a URL: after the scheme (and callto:'s "//"), percent-decoded, up to the first ";" or
// "?" (the URL's parameters) and, for sip:, the "@" of the host; blanks, dashes and brackets taken out. True
// when what is left is digits with at most one leading "+"; false (number empty) for anything else.
bool DialNumberFromUrl(const std::string& url, std::string& number);
