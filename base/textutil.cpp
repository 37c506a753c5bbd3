/*
 * Helpers that split, search, trim, decode, format and mask texts. They share no state and do not
 * call one another: each works from its arguments alone and returns its result, except ReplaceAll,
 * which edits the caller's text in place. An empty separator or pattern is caught before the
 * search loops, since it would match at every position and the loops would not end.
 */
#include "base/textutil.h"

#include <cctype>
#include <cstdlib>

std::vector<std::string> SplitString(const std::string& separator, const std::string& text)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    size_t start = 0;
    if (!separator.empty()) {
        for (;;) {
            const size_t found = text.find(separator, start);
            // "a,b,,c" cut at "," gives "a", "b" and ",c": the third search finds the separator
            // right at start. A text that begins with the separator therefore comes back whole.
            if (found == std::string::npos || found == start)
                break;
            pieces.push_back(text.substr(start, found - start));
            start = found + separator.size();
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string> SplitAll(const std::string& separator, const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    if (!separator.empty()) {
        for (size_t found; (found = text.find(separator, start)) != std::string::npos;) {
            pieces.push_back(text.substr(start, found - start));
            start = found + separator.size();
        }
    }
    // Also runs when nothing was cut, so an empty text gives one empty piece here, where
    // SplitString gives none.
    pieces.push_back(text.substr(start));
    return pieces;
}

void ReplaceAll(const std::string& pattern, const std::string& replacement, std::string& text)
{
    if (pattern.empty())
        return;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
}

std::string TextBetween(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t start = text.find(open);
    if (start == std::string::npos)
        return std::string();
    // At most text.size(), which find and substr both accept, so an open marker at the very end
    // yields the empty text.
    const size_t begin = start + open.size();
    const size_t end = text.find(close, begin);
    return end == std::string::npos ? text.substr(begin) : text.substr(begin, end - begin);
}

std::string TrimSpace(const std::string& text)
{
    static const char* const kSpace = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string PercentDecoded(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41%4" becomes "A%4". The casts matter because
        // isxdigit is undefined for negative char values. Output is not decoded again, so "%2541"
        // becomes "%41".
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

std::wstring FormatPrintf(const std::wstring& format, const std::vector<PrintfArg>& args)
{
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const wchar_t c = format[i];
        if (c != L'%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const wchar_t directive = format[++i];
        if (directive == L'%') {
            out += L'%';
        } else if (directive == L's' || directive == L'd') {
            if (next < args.size()) {
                const PrintfArg& arg = args[next++];
                // The argument's own kind decides how it is written, not the directive: a text
                // passed for %d is still copied as text. Arguments left over at the end are
                // ignored.
                out += arg.isNumber ? std::to_wstring(arg.number) : arg.text;
            }
        } else {
            // An unknown directive uses up no argument: "%x %d" with 5 gives "%x 5".
            out += c;
            out += directive;
        }
    }
    return out;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    // Folds A to Z by hand, so the locale has no say and bytes of multi-byte characters are
    // compared as they are.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

std::string MaskedNumber(const std::string& number)
{
    std::string masked = number;
    int kept = 0;
    // Going backwards finds the last four digits without counting them first: "010-1234567"
    // becomes "***-***4567". Numbers of four digits or fewer stay unchanged.
    for (auto it = masked.rbegin(); it != masked.rend(); ++it) {
        if (*it < '0' || *it > '9')
            continue;
        if (kept < 4)
            ++kept;
        else
            *it = '*';
    }
    return masked;
}
