// Text conversions between the encodings the platform layer meets: UTF-8 (file names,
// the narrow API), UTF-16 (registry data, version resources, BSTR) and wchar_t strings
// (32-bit on this platform, the "standard wide strings" of callers written for Windows).
// Nothing throws (but std::bad_alloc).
//
// File names here are bytes, not necessarily UTF-8, so the conversions are round-trip safe
// for them: a byte that is not part of a valid UTF-8 sequence (0x80 ... 0xFF) becomes the
// lone surrogate U+DC80 ... U+DCFF in UTF-16 and wchar_t text, and such a lone surrogate
// becomes that byte again in UTF-8. Bytes -> wide -> UTF-16 -> (QString) -> UTF-8 gives the
// bytes back, so a path read from the environment opens the same file after the trip.
// Other unpaired surrogates and values above U+10FFFF become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// Whether `text` is UTF-8 throughout (no byte would be escaped).
bool isValidUtf8(std::string_view text);

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);
std::u16string wideToUtf16(std::wstring_view text);
std::wstring utf16ToWide(std::u16string_view text);

// Upper-case folding of one UTF-16 code unit (ASCII and the Unicode simple mappings of
// the Basic Multilingual Plane), as the registry and profile files compare names.
char16_t foldCase(char16_t c);
// Compares without regard to case (both operands folded with foldCase).
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b);
bool equalsIgnoreCase(std::string_view utf8a, std::string_view utf8b);
// Three-way comparison without regard to case (<0, 0, >0), the order registry keys are
// enumerated in.
int compareIgnoreCase(std::u16string_view a, std::u16string_view b);

} // namespace sys
