// BSTR allocation on malloc.
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace com {

// Lays out each string as one malloc block: a 4-byte byte count, the characters, then a NUL, and
// hands out a pointer to the characters. Freeing and measuring step back four bytes from that
// pointer to reach the block's start, so they accept only pointers of this layout, or null.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    // Byte length prefix, characters, terminator; refuse sizes that do not fit 32 bits.
    const uint64_t bytes = uint64_t(length) * sizeof(char16_t);
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    const uint32_t byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text && length)
        std::memcpy(chars, text, bytes);
    else if (length)
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const char16_t* text)
{
    if (!text)
        return nullptr;
    uint32_t n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR s)
{
    if (s)
        std::free(reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR s)
{
    if (!s)
        return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t), sizeof byteLength);
    // The prefix counts bytes, so "abc" stores 6 and reads back as 3 characters.
    return byteLength / sizeof(char16_t);
}

} // namespace com
