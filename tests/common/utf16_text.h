// Fixture text as a UTF-16 file holds it: the byte-order mark, then the code units of the
// UTF-8 text, little- or big-endian.
#pragma once

#include <string>

#include "platform/system/unicode.h"

namespace testenv {

inline std::string utf16WithBom(const std::string& utf8, bool bigEndian = false)
{
    std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char16_t c : sys::utf8ToUtf16(utf8)) {
        const char lo = char(c & 0xFF), hi = char(c >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

} // namespace testenv
