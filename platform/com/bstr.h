// BSTR: a length-prefixed UTF-16 string allocated with malloc, so that a library built
// apart from this one can free it. The 32-bit byte length sits just before the characters,
// which are NUL-terminated.
#pragma once

#include <cstdint>

namespace com {

using BSTR = char16_t*;

BSTR SysAllocString(const char16_t* text);
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
void SysFreeString(BSTR s);
// Number of characters (not counting the terminator); 0 for null.
uint32_t SysStringLen(BSTR s);

} // namespace com
