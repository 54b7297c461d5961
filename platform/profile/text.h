// The text of an INI file as the reader and the writer both see it: its encoding by the
// byte-order mark and its blanks. Private to platform/profile.
#pragma once

#include <string>
#include <string_view>

namespace profile {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

// The encoding the file's bytes start with (Utf8 when they carry no byte-order mark);
// `bytes` is left holding what follows the mark.
Encoding takeByteOrderMark(std::string_view& bytes);

// UTF-16 code units from pairs of bytes; a last odd byte is dropped.
std::u16string utf16FromBytes(std::string_view bytes, bool littleEndian);

inline bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// `s` without its leading and trailing blanks.
std::u16string_view trim(std::u16string_view s);

} // namespace profile
