// Profile strings: GetPrivateProfileStringW / GetPrivateProfileIntW over INI files, with
// the Windows rules:
//   - section and key names compare without regard to case, after trimming blanks;
//   - the first matching section and, in it, the first matching key win;
//   - a value is trimmed of blanks (space, tab) on both sides, then one pair of matching
//     surrounding quotes (' or ") is removed;
//   - lines starting with ';' are comments; a ';' later in a line is part of the value;
//   - the answer is cut to the buffer size minus one character and always terminated;
//   - a missing file, section or key gives the default (trailing blanks removed; null
//     default = "");
//   - the file may be UTF-16LE or UTF-16BE with a BOM, UTF-8 with or without a BOM (the
//     ANSI code page of this platform is UTF-8);
//   - a line without '=' inside a section is a key with an empty value; lines before the
//     first section belong to a section with an empty name;
//   - a file name without a directory is taken against the current directory (there is
//     no Windows directory to search here).
// A null section lists the file's section names, a null key the section's key names, each
// terminated, the list ended by a second terminator; when that list is cut, the answer is
// size minus two, as on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

// GetPrivateProfileStringW: copies into `buffer` (`size` characters including the
// terminator) and answers the number of characters copied, not counting the terminator.
// `size` 0 answers 0 and writes nothing. The file is read at every call.
uint32_t getPrivateProfileString(const wchar_t* section, const wchar_t* key,
                                 const wchar_t* defaultValue, wchar_t* buffer, uint32_t size,
                                 const wchar_t* fileName);
uint32_t getPrivateProfileString(const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, char16_t* buffer, uint32_t size,
                                 const char16_t* fileName);

// GetPrivateProfileIntW: the value's leading decimal number (after an optional sign, and
// hexadecimal after "0x"); a value that does not start with a number gives 0; a missing key
// gives `defaultValue`. Negative values are returned as their two's-complement unsigned.
uint32_t getPrivateProfileInt(const wchar_t* section, const wchar_t* key, int32_t defaultValue,
                              const wchar_t* fileName);

// The same rules for C++ callers (UTF-8), without a buffer limit: `found` tells whether the
// key existed.
std::string readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue = {}, bool* found = nullptr);

// A parsed INI document (what the functions above read), for tests and the fuzz target.
class Document {
public:
    struct Entry {
        std::u16string key;   // trimmed, as written
        std::u16string value; // trimmed, quotes removed
    };
    struct Section {
        std::u16string name;  // trimmed, as written
        std::vector<Entry> entries;
    };

    // Decodes (BOM or UTF-8) and parses; never fails: lines it cannot read are skipped.
    static Document parse(std::string_view bytes);
    // Reads the file; false when it cannot be read.
    static bool load(const std::string& path, Document& out);

    const std::vector<Section>& sections() const { return sections_; }
    // First matching section / key, or null.
    const Section* section(std::u16string_view name) const;
    const Entry* entry(std::u16string_view section, std::u16string_view key) const;

private:
    std::vector<Section> sections_;
};

} // namespace profile
