/*
 * Converts between wide texts and UTF-8, one code point at a time: DecodeUtf8 reads one,
 * AppendUtf8 writes one, and both refuse what IsScalarValue refuses. The conversions stop at the
 * first NUL. Utf8FromWide and WideFromUtf8 put U+FFFD where the input is malformed and go on,
 * while AnsiFromUtf8 decodes merely to check and gives up the whole text at the first bad
 * sequence.
 */
#include "base/textconv.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c)
{
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (!IsScalarValue(c))
        c = kReplacement;
    // The lead byte's high bits tell the length, and each following byte carries six bits. U+20AC
    // takes the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at text[i], advancing i. Returns false for a malformed sequence, after
// advancing past its first byte only (so each bad byte becomes one replacement character).
bool DecodeUtf8(const std::string& text, size_t& i, char32_t& out)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t c = 0;
    // The smallest code point that needs this length. It rejects overlong forms: C0 80 decodes to
    // 0, which is below 0x80.
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return false;
    }
    // Keeps text[i + k] below inside the text. A sequence cut off by the end fails byte by byte,
    // so a final E2 82 becomes two replacement characters.
    if (i + length > text.size()) {
        ++i;
        return false;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || !IsScalarValue(c)) {
        ++i;
        return false;
    }
    out = c;
    i += length;
    return true;
}

} // namespace

std::string Utf8FromWide(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size() && text[i] != L'\0'; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        // A 2-byte wchar_t (Windows) holds UTF-16: a high and a low surrogate together are one code point;
        // a surrogate without its partner becomes U+FFFD in AppendUtf8.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const char32_t low = static_cast<char32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
                // skips the low half, which would otherwise be written again as U+FFFD.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8FromWide(const wchar_t* text)
{
    return text ? Utf8FromWide(std::wstring(text)) : std::string();
}

std::wstring WideFromUtf8(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    // Without a NUL, find gives npos and substr takes the whole text.
    std::string bytes = text.substr(0, text.find('\0'));
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        if (!DecodeUtf8(bytes, i, c))
            c = kReplacement;
        if (sizeof(wchar_t) == 2 && c > 0xFFFF) {
            // The reverse of the pairing in Utf8FromWide: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits give D83D and whose low ten bits give DE00.
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::wstring WideFromUtf8(const char* text)
{
    return text ? WideFromUtf8(std::string(text)) : std::wstring();
}

std::string AnsiFromWide(const std::wstring& text)
{
    return Utf8FromWide(text);
}

std::string AnsiFromWide(const wchar_t* text)
{
    return Utf8FromWide(text);
}

std::string AnsiFromUtf8(const std::string& text)
{
    std::string bytes = text.substr(0, text.find('\0'));
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        // The decoded value is dropped; valid input is returned as its own bytes, up to the first
        // NUL.
        if (!DecodeUtf8(bytes, i, c))
            return std::string();
    }
    return bytes;
}
