// Package identity (GetCurrentPackageFamilyName): a process belongs to a store package
// only when IMGKIT_PACKAGE_FAMILY is set in its environment.
#pragma once

#include <cstdint>

#include "platform/system/errors.h"

namespace sys {

// GetCurrentPackageFamilyName: *length is the buffer size in characters (including the
// terminator). Without a package: APPMODEL_ERROR_NO_PACKAGE. With one: when the buffer is
// null or too small, ERROR_INSUFFICIENT_BUFFER and *length = characters needed (including
// the terminator); otherwise the name is copied, *length set likewise, ERROR_SUCCESS.
// Null `length` answers ERROR_INVALID_PARAMETER.
Status getCurrentPackageFamilyName(uint32_t* length, char16_t* buffer);
// The same with a wchar_t buffer, for callers on standard wide strings.
Status getCurrentPackageFamilyNameW(uint32_t* length, wchar_t* buffer);

} // namespace sys
