#pragma once

#include "base/textconv.h"

#include <string>

// A test's UTF-8 text or path as the wide text that the program's functions take.
inline std::wstring W(const std::string& utf8)
{
    return WideFromUtf8(utf8);
}
