#include "callcenter/dialnumber.h"

#include <cctype>
#include <cstdlib>

namespace {

const char* const kSchemes[] = {"tel:", "callto:", "sip:"};

// The length of the URL's scheme with its ":"; 0 when it is none of ours.
size_t SchemeLength(const std::string& text)
{
    for (const char* scheme : kSchemes) {
        const std::string name(scheme);
        if (text.size() < name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[i])) == name[i];
        if (same)
            return name.size();
    }
    return 0;
}

std::string PercentDecoded(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            plain += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

} // namespace

bool IsExternalDialUrl(const std::string& text)
{
    return SchemeLength(text) > 0;
}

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
    const bool sip = std::tolower(static_cast<unsigned char>(url[0])) == 's';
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
