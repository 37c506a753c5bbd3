// The UTF-8 and wide text conversions on any bytes and any wide units: what comes out is always valid,
// valid UTF-8 goes through both ways unchanged, and nothing reads past its input.
// Input: bytes read as UTF-8 text, and the same bytes read as wide units.
#include "base/textconv.h"
#include "tests/fuzz/fuzzsupport.h"

#include <cstring>
#include <string>

namespace {

bool ValidWide(const std::wstring& text)
{
    for (wchar_t c : text) {
        const auto unit = static_cast<std::uint32_t>(c);
        if (unit == 0 || unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string beforeZero = bytes.substr(0, bytes.find('\0'));

    const std::wstring wide = WideFromUtf8(bytes);
    Require(ValidWide(wide), "decoded text holds only Unicode scalar values");
    Require(WideFromUtf8(bytes.c_str()) == WideFromUtf8(beforeZero), "a text ends at its first zero byte");
    const std::string utf8 = Utf8FromWide(wide);
    Require(AnsiFromUtf8(utf8) == utf8, "encoded text is valid UTF-8");

    const std::string checked = AnsiFromUtf8(bytes);
    if (!checked.empty()) {
        Require(checked == beforeZero, "valid UTF-8 passes the check unchanged");
        Require(utf8 == beforeZero, "valid UTF-8 goes through the wide form unchanged");
    }

    std::wstring units(size / sizeof(wchar_t), L'\0');
    std::memcpy(&units[0], data, units.size() * sizeof(wchar_t));
    const std::string encoded = Utf8FromWide(units);
    Require(AnsiFromUtf8(encoded) == encoded, "any wide text encodes to valid UTF-8");
    Require(AnsiFromWide(units) == encoded, "the narrow file-name form is UTF-8");
    Require(Utf8FromWide(units.c_str()) == encoded, "a wide text ends at its first zero unit");
    return 0;
}
