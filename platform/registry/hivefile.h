// The registry export text format: parsing it into a key tree and writing a tree back.
// Used by the hive store, by imgkit-reg's import/export and by the parser's fuzz target.
//
// Accepted input: an optional BOM (UTF-8, UTF-16LE, UTF-16BE) or none (UTF-8); the header
// "Windows Registry Editor Version 5.00" (or "REGEDIT4"); sections "[ROOT\path]" and, in
// imported files, deletions "[-ROOT\path]"; value lines `"name"="text"` (escapes \\ and \"),
// `@=` for the default value, `dword:XXXXXXXX`, `hex:`, `hex(N):` with N in hexadecimal
// (hex(0) REG_NONE, hex(2) REG_EXPAND_SZ, hex(5) REG_DWORD_BIG_ENDIAN, hex(7) REG_MULTI_SZ,
// hex(b) REG_QWORD, any other type number), continuation lines after a trailing "\",
// comments starting with ';', blank lines, and `"name"=-` value deletions in imported files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/registry.h"

namespace reg {
namespace hivefile {

// Result codes of the parser (0 for success).
enum ParseResult : int {
    ParseOk = 0,
    ParseBadHeader = 1,      // not a registry export text
    ParseBadSection = 2,     // malformed "[...]" line or a root not allowed here
    ParseBadValue = 3,       // malformed value line
    ParseBadEncoding = 4,    // odd UTF-16 length
    ParseValueOutsideKey = 5,
    ParseDeletionNotAllowed = 6, // "[-...]" or "=-" in a hive file
    ParseTooDeep = 7,        // a key path deeper than platformlimits::RegistryMaxKeyDepth
    ParseTooLarge = 8,       // the file goes on past platformlimits::RegistryMaxHiveBytes
    ParseTooManyKeys = 9,    // more keys than platformlimits::RegistryMaxKeys
};

// One key: its name as created, values in creation order, subkeys by folded name.
// A tree is taken apart without recursion, however deep it is.
struct Node {
    Node() = default;
    Node(Node&&) = default;
    Node& operator=(Node&&) = default;
    ~Node();

    std::u16string name;
    std::vector<std::pair<std::u16string, Value>> values;
    std::map<std::u16string, std::unique_ptr<Node>> children; // key: folded name
    // Folded value name -> index into `values`; rebuilt when it does not match `values`.
    mutable std::unordered_map<std::u16string, size_t> valueIndex;
    // Value lines of the file that are not valid UTF-8, by folded value name, kept byte for
    // byte: the tree holds their bad bytes as U+FFFD, so the writer puts such a line back
    // unchanged for as long as the value is still the one read from it. setValue and
    // removeValue drop the line of the value they touch.
    struct SourceLine {
        std::u16string name;
        Value value;
        std::string text;
    };
    std::unordered_map<std::u16string, SourceLine> sourceLines;

    Node* child(std::u16string_view name) const;
    Node* addChild(std::u16string_view name); // existing or new
    bool removeChild(std::u16string_view name);
    const Value* value(std::u16string_view name) const;
    Value* value(std::u16string_view name);
    // Replaces a value of the same name in place (keeping the stored name's case), or adds it.
    void setValue(std::u16string_view name, Value v);
    bool removeValue(std::u16string_view name);
    // Subkey names in case-insensitive order.
    std::vector<const Node*> sortedChildren() const;
    // The kept line of the value `name` with data `v`, or null.
    const std::string* sourceLine(std::u16string_view name, const Value& v) const;
};

// A change read from an imported file (or a plain section of it).
struct Operation {
    enum Kind { SetKey, DeleteKey, SetValue, DeleteValue } kind;
    std::u16string root;               // e.g. u"HKEY_CURRENT_USER" as written
    std::vector<std::u16string> path;  // components below the root
    std::u16string valueName;
    Value value;
    // SetValue in a UTF-8 file: the value's line(s) as the file holds them, when they are
    // not valid UTF-8 (empty otherwise).
    std::string source;
    int line = 0;                      // 1-based line of the section or value
};

struct ParseOutput {
    ParseResult result = ParseOk;
    int line = 0;                      // 1-based line of the first fault, 0 when none
    std::vector<Operation> operations; // everything up to the fault
};

// Parses `bytes`. With allowDeletions false (hive files), deletions are faults. With `cut`
// set, `bytes` are the first part of a longer file: its last (possibly partial) line is
// not read and the result is ParseTooLarge on that line unless a fault comes before it.
// A section path deeper than platformlimits::RegistryMaxKeyDepth is ParseTooDeep.
ParseOutput parse(std::string_view bytes, bool allowDeletions, bool cut = false);

// Builds a tree for one hive from parsed operations, taking only sections whose root names
// `hive` (long or short form); a section of another root is a ParseBadSection fault.
// The tree holds everything before the first fault; the result says whether there was one.
// The section that would make the tree hold more than platformlimits::RegistryMaxKeys keys
// is a ParseTooManyKeys fault. `cut` as for parse.
ParseResult loadHive(std::string_view bytes, Hive hive, Node& root, int* faultLine = nullptr,
                     bool cut = false);

// Writes a tree as a hive file (UTF-8, header, one section per key that has values or no
// subkeys, parents before children, subkeys in case-insensitive order; kept source lines
// as they were read).
std::string write(const Node& root, std::u16string_view rootName);
// Writes one subtree with its full path (`path` is the key's path below the root name).
std::string writeSubtree(const Node& node, std::u16string_view fullPath);
// The text of one value line ("name"=data), wrapped at 80 columns as Windows does.
std::string valueLine(std::u16string_view name, const Value& v);

// "HKEY_CURRENT_USER"/"HKCU" and "HKEY_LOCAL_MACHINE"/"HKLM", case ignored.
bool rootFromName(std::u16string_view name, Hive* hive);

// A short English description of a parse result, for error lines.
const char* resultText(ParseResult r);

} // namespace hivefile
} // namespace reg
