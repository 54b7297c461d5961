// Small helpers on standard wide strings: conversions, trimming, splitting, comparing
// without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace addonseek {

std::wstring fromUtf8(std::string_view text);
std::string toUtf8(std::wstring_view text);

// Removes white space (space, tab, CR, LF, FF, VT) from both ends.
std::wstring trimmed(std::wstring_view text);

// Splits at `sep`; with dropEmpty, empty items are left out.
std::vector<std::wstring> splitText(std::wstring_view text, wchar_t sep, bool dropEmpty);

// Equal without regard to case.
bool equalsNoCase(std::wstring_view a, std::wstring_view b);

// Joins path pieces with '/' (the separator of this platform).
std::wstring joinPath(std::wstring_view dir, std::wstring_view name);

} // namespace addonseek
