// Profile strings written: WritePrivateProfileStringW over INI files, read back by the
// reader of profile.h. A write changes only what it must:
//   - the first line of the first matching section (names compared as the reader compares
//     them) whose key matches is replaced by "key=value" (its indentation kept), the value
//     written as it stands;
//   - a key the section lacks is added after the section's last entry, a missing section
//     (header and entry) at the end of the file;
//   - a null value removes the key's line, a null key removes the section with its lines;
//   - every other byte stays: comments, blank lines, quoting and spelling of other entries,
//     the encoding (UTF-8 with or without a BOM, UTF-16LE or UTF-16BE with a BOM) and the
//     line endings (the file's first one; "\n" for a file without one);
//   - the file is replaced in one step and keeps its permission bits.
// A file that cannot be changed safely is refused before anything is written: one that is
// not text in its encoding (broken UTF-8, an odd UTF-16 length), holds NUL characters, or has
// a section line without its closing ']'. Names and values that would add or break lines
// (line breaks, a key with '=' or starting with '[' or ';', a section with ']') are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/system/errors.h"

namespace profile {

// The file's new content after one write, computed from its old bytes (empty for a new
// file). ERROR_INVALID_DATA for a file that does not parse, ERROR_UNSUPPORTED_TYPE for one
// holding NUL characters, ERROR_INVALID_PARAMETER for a name or value that cannot be
// written; `out` is then untouched.
sys::Status updateText(std::string_view bytes, std::u16string_view section,
                       std::optional<std::u16string_view> key,
                       std::optional<std::u16string_view> value, std::string& out);

// Writes one entry into the file (UTF-8 names and value) and replaces the file. A missing
// file is created; its folder must exist. Answers ERROR_SUCCESS or the reason: the codes of
// updateText, ERROR_INVALID_NAME for a path that is not a regular file, and for a failed
// read or write the errno value behind it in `error` (when given) with ERROR_CANTREAD or
// ERROR_CANTWRITE (ERROR_FILE_NOT_FOUND for a missing folder).
sys::Status writeString(const std::string& file, std::string_view section,
                        std::optional<std::string_view> key,
                        std::optional<std::string_view> value, int* error = nullptr);

// WritePrivateProfileStringW: true when written; the reason as the last error otherwise.
bool writePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                               const wchar_t* fileName);

} // namespace profile
