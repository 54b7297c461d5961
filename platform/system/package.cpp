// Package identity from IMGKIT_PACKAGE_FAMILY.
#include "platform/system/package.h"

#include "platform/system/environment.h"
#include "platform/system/unicode.h"

namespace sys {

namespace {
// Answers the family name held in an environment variable through a caller-owned buffer: ask for
// the size, then ask again with room. Both entry points treat an unset and an empty variable
// alike, convert the value and leave the buffer to copyName, which reads the capacity before
// overwriting it with the needed size.
template <class Ch, class Str>
Status copyName(const Str& name, uint32_t* length, Ch* buffer)
{
    if (!length)
        return ERROR_INVALID_PARAMETER;
    // Counts units of Ch: a character above U+FFFF takes two in char16_t and one in wchar_t.
    const uint32_t need = uint32_t(name.size() + 1);
    const uint32_t have = *length;
    *length = need;
    if (!buffer || have < need)
        return ERROR_INSUFFICIENT_BUFFER;
    for (size_t i = 0; i < name.size(); ++i)
        buffer[i] = Ch(name[i]);
    buffer[name.size()] = 0;
    return ERROR_SUCCESS;
}
} // namespace

Status getCurrentPackageFamilyName(uint32_t* length, char16_t* buffer)
{
    bool set = false;
    const std::string family = getEnv("IMGKIT_PACKAGE_FAMILY", &set);
    if (!set || family.empty())
        return APPMODEL_ERROR_NO_PACKAGE;
    return copyName(utf8ToUtf16(family), length, buffer);
}

Status getCurrentPackageFamilyNameW(uint32_t* length, wchar_t* buffer)
{
    bool set = false;
    const std::string family = getEnv("IMGKIT_PACKAGE_FAMILY", &set);
    if (!set || family.empty())
        return APPMODEL_ERROR_NO_PACKAGE;
    return copyName(utf8ToWide(family), length, buffer);
}

} // namespace sys
