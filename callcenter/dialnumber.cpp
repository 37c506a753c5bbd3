/*
 * Turns a dial URL into a bare number by stripping it in steps, then accepts only digits and a
 * leading plus.
 */
#include "callcenter/dialnumber.h"

#include "base/textutil.h"

#include <cctype>
#include <cstring>

namespace {

const char* const kSchemes[] = {"tel:", "callto:", "sip:"};

// The length of the URL's scheme with its ":"; 0 when it is none of ours.
size_t SchemeLength(const std::string& text)
{
    for (const char* scheme : kSchemes)
        if (StartsWithNoCase(text, scheme))
            return std::strlen(scheme);
    return 0;
}

} // namespace

bool IsExternalDialUrl(const std::string& text)
{
    return SchemeLength(text) > 0;
}

// For example, "tel:%2B49(30)12-34;ext=5" is cut to "%2B49(30)12-34", decoded to "+49(30)12-34"
// and returned as "+49301234".
bool DialNumberFromUrl(const std::string& url, std::string& number)
{
    number.clear();
    const size_t schemeLength = SchemeLength(url);
    if (schemeLength == 0)
        return false;
    std::string rest = url.substr(schemeLength);
    if (rest.compare(0, 2, "//") == 0)
        rest.erase(0, 2);
    rest = rest.substr(0, rest.find_first_of(";?"));
    // The first letter is enough: of the accepted schemes only sip: starts with "s".
    const bool sip = std::tolower(static_cast<unsigned char>(url[0])) == 's';
    // Decoded after the parameters are cut, so an encoded ";" or "?" does not end the number but
    // makes it invalid.
    rest = PercentDecoded(rest);
    if (sip)
        rest = rest.substr(0, rest.find('@'));
    std::string digits;
    for (const char c : rest) {
        if (c == ' ' || c == '\t' || c == '-' || c == '(' || c == ')' || c == '[' || c == ']')
            continue;
        const bool leadingPlus = c == '+' && digits.empty();
        if (!leadingPlus && !std::isdigit(static_cast<unsigned char>(c)))
            return false;
        digits += c;
    }
    if (digits.empty() || digits == "+")
        return false;
    number = digits;
    return true;
}
