// Parser and writer of the registry export text format (see hivefile.h).
#include "platform/registry/hivefile.h"

#include <algorithm>
#include <cstring>

#include "platform/system/limits.h"
#include "platform/system/unicode.h"

namespace reg {
namespace hivefile {

namespace {

// parse compares the first line that is not blank with these exactly, including case.
const std::u16string kHeader5 = u"Windows Registry Editor Version 5.00";
const std::u16string kHeader4 = u"REGEDIT4";

// Gives the lookup form of a name. The children, valueIndex and sourceLines maps are all keyed by
// it, so every search or insertion has to fold first; the spelling as given is kept beside it.
std::u16string fold(std::u16string_view s)
{
    std::u16string out(s);
    for (char16_t& c : out)
        c = sys::foldCase(c);
    return out;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Besides blanks this drops U+FEFF at the front, so a stray mark before the header does not spoil
// the comparison. One at the end stays.
std::u16string_view trim(std::u16string_view s)
{
    while (!s.empty() && (isBlank(s.front()) || s.front() == 0xFEFF))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Decodes the file bytes to UTF-16 by their byte-order mark (none: UTF-8). For UTF-8,
// *utf8 gets the bytes after the mark (it stays empty for UTF-16).
bool decode(std::string_view bytes, std::u16string& out, std::string_view* utf8)
{
    // Read as unsigned, because a plain char may be negative and would then never equal 0xFF.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool little = b[0] == 0xFF;
        // Half a code unit cannot be decoded; parse removes such a byte beforehand only when the
        // file is known to be cut.
        if ((bytes.size() - 2) % 2 != 0)
            return false;
        out.resize((bytes.size() - 2) / 2);
        for (size_t i = 0; i < out.size(); ++i) {
            // For little-endian bytes 41 00 the low byte is at offset 0 and the result is 0x0041;
            // for big-endian 00 41 it is at offset 1.
            const unsigned char lo = b[2 + 2 * i + (little ? 0 : 1)];
            const unsigned char hi = b[2 + 2 * i + (little ? 1 : 0)];
            out[i] = char16_t(lo | (hi << 8));
        }
        return true;
    }
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        bytes.remove_prefix(3);
    // UTF-8 input is not refused here even when it is broken. The raw bytes are handed out so that
    // parse can keep the affected value lines as they were.
    out = sys::utf8ToUtf16(bytes);
    *utf8 = bytes;
    return true;
}

// Lines end at CR, LF or CR LF. The same split on UTF-8 bytes and on their decoded text
// gives the same lines: the decoder never takes a CR or LF into a bad sequence.
template <class View>
std::vector<View> splitLines(View text)
{
    // The views point into the input, which must outlive them. "a\n\nb" gives "a", an empty line
    // and "b", while a terminator at the very end adds no line. Blank lines are kept so that an
    // index stays a true line number.
    std::vector<View> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\n' && text[j] != '\r')
            ++j;
        lines.push_back(text.substr(i, j - i));
        if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n')
            ++j;
        i = j + 1;
    }
    return lines;
}

bool validUtf8(std::string_view s)
{
    return sys::isValidUtf8(s);
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
bool readQuoted(std::u16string_view s, size_t& pos, std::u16string& out)
{
    if (pos >= s.size() || s[pos] != u'"')
        return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        const char16_t c = s[pos];
        if (c == u'\\' && pos + 1 < s.size() && (s[pos + 1] == u'\\' || s[pos + 1] == u'"')) {
            out += s[pos + 1];
            pos += 2;
            continue;
        }
        if (c == u'"') {
            ++pos;
            return true;
        }
        out += c;
        ++pos;
    }
    // The text ended before a closing quote; out then holds what was read so far.
    return false;
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool startsWithIgnoreCase(std::u16string_view s, std::u16string_view prefix)
{
    return s.size() >= prefix.size() && sys::equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Parses "xx,xx,..." (blanks allowed around items; an empty list is no bytes).
bool parseHexBytes(std::u16string_view s, std::vector<uint8_t>& out)
{
    out.clear();
    s = trim(s);
    if (s.empty())
        return true;
    size_t i = 0;
    for (;;) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i + 1 >= s.size() + 0 && i >= s.size())
            return false;
        const int h = i < s.size() ? hexDigit(s[i]) : -1;
        if (h < 0)
            return false;
        int v = h;
        ++i;
        // An item has one or two digits: "f,1a" gives the bytes 0F and 1A. In "123" the third
        // digit is neither a comma nor the end, so the list is refused.
        if (i < s.size() && hexDigit(s[i]) >= 0) {
            v = v * 16 + hexDigit(s[i]);
            ++i;
        }
        out.push_back(uint8_t(v));
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i == s.size())
            return true;
        if (s[i] != u',')
            return false;
        // Past the comma another item must follow unless only blanks are left: "01,02," gives two
        // bytes, but "01,,02" fails at the second comma.
        ++i;
        // A trailing comma before the end is tolerated.
        size_t k = i;
        while (k < s.size() && isBlank(s[k]))
            ++k;
        if (k == s.size())
            return true;
    }
}

// Stores the low byte first, whatever the encoding of the file, and adds no terminator; a caller
// that needs one appends it.
void appendUtf16Le(std::vector<uint8_t>& out, std::u16string_view s)
{
    for (char16_t c : s) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
}

// Parses the data part of a value line (after '='). `deletion` set for "-".
bool parseData(std::u16string_view data, Value& v, bool& deletion)
{
    deletion = false;
    data = trim(data);
    // Only the bare sign deletes; a quoted "-" is an ordinary string.
    if (data == u"-") {
        deletion = true;
        return true;
    }
    if (!data.empty() && data[0] == u'"') {
        size_t pos = 0;
        std::u16string text;
        if (!readQuoted(data, pos, text))
            return false;
        // Nothing but blanks may follow the closing quote.
        if (!trim(data.substr(pos)).empty())
            return false;
        v.type = REG_SZ;
        v.data.clear();
        appendUtf16Le(v.data, text);
        // The stored data includes the UTF-16 terminator, two zero bytes. plainString demands it
        // before it writes a value as quoted text.
        v.data.push_back(0);
        v.data.push_back(0);
        return true;
    }
    if (startsWithIgnoreCase(data, u"dword:")) {
        std::u16string_view digits = trim(data.substr(6));
        // Eight hexadecimal digits are just what 32 bits hold, so the shift below loses nothing.
        // Fewer are fine: "dword:1f" is 31.
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t n = 0;
        for (char16_t c : digits) {
            const int h = hexDigit(c);
            if (h < 0)
                return false;
            n = (n << 4) | uint32_t(h);
        }
        v = Value::fromDword(n);
        return true;
    }
    // Plain "hex:" is REG_BINARY, and a number in parentheses names another type in hexadecimal.
    // For "hex(2):41,00" the ')' is at 5, the type becomes 2 and pos moves to the ':' at 6.
    if (startsWithIgnoreCase(data, u"hex")) {
        size_t pos = 3;
        uint32_t type = REG_BINARY;
        if (pos < data.size() && data[pos] == u'(') {
            const size_t close = data.find(u')', pos);
            // Refuses a missing ')', empty parentheses and more than eight digits, which would
            // overflow the type.
            if (close == std::u16string_view::npos || close == pos + 1 || close - pos - 1 > 8)
                return false;
            type = 0;
            for (size_t k = pos + 1; k < close; ++k) {
                const int h = hexDigit(data[k]);
                if (h < 0)
                    return false;
                type = (type << 4) | uint32_t(h);
            }
            pos = close + 1;
        }
        if (pos >= data.size() || data[pos] != u':')
            return false;
        v.type = type;
        return parseHexBytes(data.substr(pos + 1), v.data);
    }
    return false;
}

// Takes a key path apart at its backslashes: HKCU\Software\X gives the root HKCU and the path
// Software, X. Whether the root is a known one is left to rootFromName.
bool splitPath(std::u16string_view inner, std::u16string& root, std::vector<std::u16string>& path)
{
    path.clear();
    // One backslash at the end is tolerated; a second one leaves an empty component, which is
    // refused below.
    if (!inner.empty() && inner.back() == u'\\')
        inner.remove_suffix(1);
    size_t i = 0;
    bool first = true;
    // The "<=" gives an empty path one pass, where its empty component is refused. After the last
    // component i is size + 1 and the loop ends.
    while (i <= inner.size()) {
        size_t j = inner.find(u'\\', i);
        if (j == std::u16string_view::npos)
            j = inner.size();
        const std::u16string_view part = inner.substr(i, j - i);
        if (part.empty())
            return false;
        if (first)
            root = std::u16string(part);
        else
            path.emplace_back(part);
        first = false;
        i = j + 1;
    }
    return !root.empty();
}

} // namespace

Node::~Node()
{
    // Children are moved to a list of their own before they go, so no destructor ever runs
    // on a node that still has children: a deep key path costs no stack.
    std::vector<std::unique_ptr<Node>> pending;
    auto adopt = [&pending](Node& n) {
        for (auto& entry : n.children)
            pending.push_back(std::move(entry.second));
        n.children.clear();
    };
    adopt(*this);
    while (!pending.empty()) {
        // The node is taken out of the list before its children are added, since adding may move
        // the list's storage. It is destroyed at the end of the pass, by then without children.
        std::unique_ptr<Node> n = std::move(pending.back());
        pending.pop_back();
        adopt(*n);
    }
}

// Null when there is no such child; the node stays owned by this one.
Node* Node::child(std::u16string_view n) const
{
    auto it = children.find(fold(n));
    return it == children.end() ? nullptr : it->second.get();
}

Node* Node::addChild(std::u16string_view n)
{
    const std::u16string key = fold(n);
    auto it = children.find(key);
    // An existing child is returned as it is and keeps the spelling it was created with.
    if (it != children.end())
        return it->second.get();
    auto node = std::make_unique<Node>();
    node->name = std::u16string(n);
    // Taken before the move, which leaves the local pointer empty; the node itself does not move.
    Node* raw = node.get();
    children.emplace(key, std::move(node));
    return raw;
}

// The child's whole subtree is destroyed with it, so pointers to nodes inside become invalid.
bool Node::removeChild(std::u16string_view n) { return children.erase(fold(n)) > 0; }

namespace {
// The index is trusted only while it covers exactly the values (callers may change `values`).
void syncIndex(const Node& node)
{
    // Comparing the counts is cheap but does not notice a value renamed in place; indexOf
    // therefore checks each hit against the actual name.
    if (node.valueIndex.size() == node.values.size())
        return;
    node.valueIndex.clear();
    // emplace leaves an existing entry alone, so of two names that fold alike the first is found.
    for (size_t i = 0; i < node.values.size(); ++i)
        node.valueIndex.emplace(fold(node.values[i].first), i);
}

ptrdiff_t indexOf(const Node& node, std::u16string_view n)
{
    syncIndex(node);
    const std::u16string key = fold(n);
    auto it = node.valueIndex.find(key);
    if (it != node.valueIndex.end() &&
        (it->second >= node.values.size() || fold(node.values[it->second].first) != key)) {
        // The values were changed behind the index's back: rebuild it once.
        node.valueIndex.clear();
        syncIndex(node);
        it = node.valueIndex.find(key);
    }
    return it == node.valueIndex.end() ? -1 : ptrdiff_t(it->second);
}
} // namespace

// The pointer goes into the values list, so adding or removing values may invalidate it.
const Value* Node::value(std::u16string_view n) const
{
    const ptrdiff_t i = indexOf(*this, n);
    return i < 0 ? nullptr : &values[size_t(i)].second;
}

Value* Node::value(std::u16string_view n)
{
    const ptrdiff_t i = indexOf(*this, n);
    return i < 0 ? nullptr : &values[size_t(i)].second;
}

void Node::setValue(std::u16string_view n, Value v)
{
    // The kept source text describes the old data and goes before the new data is set. loadHive
    // relies on this order: it stores the source line after calling here.
    if (!sourceLines.empty())
        sourceLines.erase(fold(n));
    // An existing value keeps its position and the spelling of its name; only type and data
    // change.
    if (Value* existing = value(n)) {
        *existing = std::move(v);
        return;
    }
    // The index has to cover the old values before the new one is appended, so that the single
    // entry added below completes it.
    syncIndex(*this);
    values.emplace_back(std::u16string(n), std::move(v));
    valueIndex.emplace(fold(n), values.size() - 1);
}

bool Node::removeValue(std::u16string_view n)
{
    const ptrdiff_t i = indexOf(*this, n);
    if (i < 0)
        return false;
    if (!sourceLines.empty())
        sourceLines.erase(fold(n));
    values.erase(values.begin() + i);
    // The values after the removed one have moved down by one, so their stored positions are
    // wrong. The next lookup rebuilds the index.
    valueIndex.clear();
    return true;
}

// Gives the original line only while it still tells the truth: the name must have the same
// spelling, not just the same folded form, and the value must be equal. A value changed through
// the pointer from value() thus falls back to valueLine.
const std::string* Node::sourceLine(std::u16string_view n, const Value& v) const
{
    if (sourceLines.empty())
        return nullptr;
    auto it = sourceLines.find(fold(n));
    if (it == sourceLines.end() || it->second.name != n || it->second.value != v)
        return nullptr;
    return &it->second.text;
}

std::vector<const Node*> Node::sortedChildren() const
{
    // The map is ordered by folded name, which is the case-insensitive order.
    std::vector<const Node*> out;
    out.reserve(children.size());
    for (const auto& [k, c] : children)
        out.push_back(c.get());
    return out;
}

// Accepts the long and short names of two roots in any case. Pass null to test a name only; on
// failure *hive is left as it was.
bool rootFromName(std::u16string_view name, Hive* hive)
{
    if (sys::equalsIgnoreCase(name, u"HKEY_CURRENT_USER") || sys::equalsIgnoreCase(name, u"HKCU")) {
        if (hive)
            *hive = Hive::CurrentUser;
        return true;
    }
    if (sys::equalsIgnoreCase(name, u"HKEY_LOCAL_MACHINE") || sys::equalsIgnoreCase(name, u"HKLM")) {
        if (hive)
            *hive = Hive::LocalMachine;
        return true;
    }
    return false;
}

// Turns the text into a list of operations in file order without touching a tree. At a fault the
// operations before it are still returned, with a line number counted from 1. With cut set the
// bytes are only the front of a longer file, and the result is a fault even when everything read
// was good.
ParseOutput parse(std::string_view bytes, bool allowDeletions, bool cut)
{
    ParseOutput out;
    std::u16string text;
    std::string_view utf8;
    if (cut && bytes.size() >= 2 && bytes.size() % 2 != 0 &&
        ((uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ||
         (uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF)))
        bytes.remove_suffix(1); // a UTF-16 file cut inside a character
    if (!decode(bytes, text, &utf8)) {
        out.result = ParseBadEncoding;
        out.line = 1;
        return out;
    }
    // These are views into text, which therefore must not change until the end.
    auto lines = splitLines(std::u16string_view(text));
    // The bytes of each line of a UTF-8 file, to keep value lines that are not valid UTF-8.
    std::vector<std::string_view> byteLines = splitLines(utf8);
    // The last line of a cut file may be partial: it is where the reading stopped.
    const size_t cutLine = lines.size() == 0 ? 0 : lines.size() - 1;
    if (cut && !lines.empty())
        lines.pop_back();
    if (cut && !byteLines.empty())
        byteLines.pop_back();
    // Line k of one list must be line k of the other. For a UTF-16 file utf8 is empty, so the
    // counts differ or both are zero; an empty byteLines turns off the keeping of source lines.
    if (byteLines.size() != lines.size())
        byteLines.clear();
    bool headerSeen = false;
    bool legacy = false; // REGEDIT4: hex(2) and hex(7) data are 8-bit text
    bool inKey = false;
    bool keyDeleted = false;
    // Set by each key line and used by the value lines below it, until the next key line.
    std::u16string root;
    std::vector<std::u16string> path;
    // Returns a copy of out, so the operations gathered so far go along with the fault.
    auto fault = [&](ParseResult r, size_t lineIndex) {
        out.result = r;
        out.line = int(lineIndex + 1);
        return out;
    };
    for (size_t li = 0; li < lines.size(); ++li) {
        std::u16string_view line = trim(lines[li]);
        if (line.empty())
            continue;
        // The first line that is not blank must be the header; even a comment before it is a
        // fault.
        if (!headerSeen) {
            if (line != kHeader5 && line != kHeader4)
                return fault(ParseBadHeader, li);
            legacy = line == kHeader4;
            headerSeen = true;
            continue;
        }
        if (line[0] == u';')
            continue;
        if (line[0] == u'[') {
            // The last ']' closes the line, because a key name may contain one: [HKCU\a]b] is the
            // key "a]b".
            const size_t close = line.rfind(u']');
            if (close == std::u16string_view::npos || !trim(line.substr(close + 1)).empty())
                return fault(ParseBadSection, li);
            std::u16string_view inner = line.substr(1, close - 1);
            bool del = false;
            if (!inner.empty() && inner[0] == u'-') {
                if (!allowDeletions)
                    return fault(ParseDeletionNotAllowed, li);
                del = true;
                inner.remove_prefix(1);
            }
            // A path far too deep is refused before its components are taken apart.
            if (size_t(std::count(inner.begin(), inner.end(), u'\\')) > platformlimits::RegistryMaxKeyDepth + 1)
                return fault(ParseTooDeep, li);
            if (!splitPath(inner, root, path) || !rootFromName(root, nullptr))
                return fault(ParseBadSection, li);
            for (const auto& p : path)
                if (p.size() > MAX_KEY_NAME)
                    return fault(ParseBadSection, li);
            // The test on the count of backslashes allows one extra for a trailing backslash; this
            // one is exact.
            if (path.size() > platformlimits::RegistryMaxKeyDepth)
                return fault(ParseTooDeep, li);
            // Each key line gives an operation of its own, so a key without values is created too.
            Operation op{del ? Operation::DeleteKey : Operation::SetKey, root, path, {}, {}, {}, int(li + 1)};
            out.operations.push_back(std::move(op));
            inKey = true;
            keyDeleted = del;
            continue;
        }
        if (line[0] != u'"' && line[0] != u'@')
            return fault(ParseBadValue, li);
        if (!inKey)
            return fault(ParseValueOutsideKey, li);
        // Value name.
        std::u16string name;
        size_t pos = 0;
        // '@' is the unnamed value: name stays empty, which nameField writes as '@' again.
        if (line[0] == u'@') {
            pos = 1;
        } else if (!readQuoted(line, pos, name)) {
            return fault(ParseBadValue, li);
        }
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos >= line.size() || line[pos] != u'=')
            return fault(ParseBadValue, li);
        ++pos;
        // A string of its own rather than a view, because continuation lines are appended to it.
        std::u16string data(line.substr(pos));
        // Hexadecimal data continues on the next lines after a trailing backslash.
        const size_t startLine = li;
        if (startsWithIgnoreCase(trim(data), u"hex")) {
            // "hex:01,\" followed by "  02" joins to "hex:01,02". Both lines are trimmed, so
            // blanks after the backslash do not hide it. li moves along while startLine keeps the
            // line to report.
            while (!data.empty() && data.back() == u'\\') {
                data.pop_back();
                if (li + 1 >= lines.size())
                    return fault(ParseBadValue, startLine);
                ++li;
                data += trim(lines[li]);
            }
        }
        Value v;
        bool deletion = false;
        if (!parseData(data, v, deletion))
            return fault(ParseBadValue, startLine);
        if (deletion && !allowDeletions)
            return fault(ParseDeletionNotAllowed, startLine);
        // A key line with '-' removes the key, so values listed below it are refused.
        if (keyDeleted)
            return fault(ParseBadValue, startLine);
        bool narrowText = false;
        if (legacy && !deletion && (v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) &&
            startsWithIgnoreCase(trim(data), u"hex")) {
            narrowText = true;
            // The old format holds these as 8-bit text (the ANSI code page, UTF-8 here).
            const std::string narrow(v.data.begin(), v.data.end());
            // Each 8-bit character becomes a UTF-16 unit: the bytes 41 00 turn into 41 00 00 00.
            // From here on the data has the same form as in the newer format.
            const std::u16string wide = sys::utf8ToUtf16(narrow);
            v.data.clear();
            appendUtf16Le(v.data, wide);
        }
        Operation op{deletion ? Operation::DeleteValue : Operation::SetValue, root, path, name, std::move(v), {},
                     int(startLine + 1)};
        // Old-format 8-bit text would change its meaning under the header we write.
        if (!deletion && !narrowText && !byteLines.empty()) {
            // If one physical line of the value is not valid UTF-8, all its lines are kept as
            // bytes, since decoding has already lost them. They are joined by '\n', with none
            // after the last because writeNode adds that.
            bool valid = true;
            for (size_t k = startLine; k <= li && valid; ++k)
                valid = validUtf8(byteLines[k]);
            for (size_t k = startLine; !valid && k <= li; ++k) {
                op.source.append(byteLines[k].data(), byteLines[k].size());
                if (k < li)
                    op.source += '\n';
            }
        }
        out.operations.push_back(std::move(op));
    }
    // Tested after the loop, so that a fault in the part that was read is reported first.
    if (cut)
        return fault(ParseTooLarge, cutLine);
    if (!headerSeen) {
        // An empty file (or only blanks) is an empty hive, not a fault.
        if (!trim(text).empty())
            return fault(ParseBadHeader, 0);
    }
    return out;
}

// Builds the tree from the operations of parse, which refuses deletions here. After a fault the
// keys and values before it are still added to root, so a result other than ParseOk can come with
// a partly filled tree.
ParseResult loadHive(std::string_view bytes, Hive hive, Node& root, int* faultLine, bool cut)
{
    ParseOutput parsed = parse(bytes, false, cut);
    if (faultLine)
        *faultLine = parsed.line;
    Node* current = nullptr;
    // Counts the nodes created by this call; those already under root are not included.
    size_t keys = 0;
    for (const Operation& op : parsed.operations) {
        Hive h;
        if (!rootFromName(op.root, &h) || h != hive) {
            if (faultLine)
                *faultLine = 0;
            return ParseBadSection;
        }
        if (op.kind == Operation::SetKey) {
            // Every key line starts again at the root, and missing parents are created on the way:
            // HKCU\a\b in an empty tree counts as two keys.
            current = &root;
            for (const auto& p : op.path) {
                Node* next = current->child(p);
                if (!next) {
                    // Counted before creation, so exactly RegistryMaxKeys new keys are allowed and
                    // the next one is refused.
                    if (++keys > platformlimits::RegistryMaxKeys) {
                        if (faultLine)
                            *faultLine = op.line;
                        return ParseTooManyKeys;
                    }
                    next = current->addChild(p);
                }
                current = next;
            }
        } else if (op.kind == Operation::SetValue && current) {
            // Must come before the source line is stored, because setValue erases the one kept
            // under that name.
            current->setValue(op.valueName, op.value);
            if (!op.source.empty())
                current->sourceLines[fold(op.valueName)] = Node::SourceLine{op.valueName, op.value, op.source};
        }
    }
    return parsed.result;
}

namespace {

// The counterpart of readQuoted: C:\dir is written as C:\\dir, and a quote gets a backslash before
// it.
std::string escape(std::u16string_view s)
{
    std::u16string e;
    for (char16_t c : s) {
        if (c == u'\\' || c == u'"')
            e += u'\\';
        e += c;
    }
    return sys::utf16ToUtf8(e);
}

// A line break would split the value line, so a string with control characters is written as
// hexadecimal data instead.
bool hasControl(std::u16string_view s)
{
    for (char16_t c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A surrogate without its partner has no valid UTF-8 form and would not survive the file. The pair
// D83D DE00 passes, and the second unit is skipped with the first.
bool validSurrogates(std::u16string_view s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Whether a REG_SZ can be written as "text" and read back to the same bytes.
bool plainString(const Value& v, std::u16string& text)
{
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0)
        return false;
    // The number of characters without the terminator: the six bytes of "ab" and its terminator
    // give n = 2. The last two bytes must be zero, or reading back would add a terminator the data
    // never had.
    const size_t n = v.data.size() / 2 - 1;
    if (v.data[2 * n] != 0 || v.data[2 * n + 1] != 0)
        return false;
    text.resize(n);
    for (size_t i = 0; i < n; ++i)
        text[i] = char16_t(v.data[2 * i] | (v.data[2 * i + 1] << 8));
    // This also refuses a NUL inside the text, as 0 is below 0x20.
    return !hasControl(text) && validSurrogates(text);
}

std::string nameField(std::u16string_view name)
{
    return name.empty() ? std::string("@") : "\"" + escape(name) + "\"";
}

const char kHex[] = "0123456789abcdef";

} // namespace

// Gives the line without its final line break. Quoted text and "dword:" are used only where they
// read back to the same bytes; everything else is written as bytes with its type. A REG_DWORD that
// is not four bytes long therefore becomes "hex(4):".
std::string valueLine(std::u16string_view name, const Value& v)
{
    std::string line = nameField(name) + "=";
    std::u16string text;
    if (plainString(v, text))
        return line + "\"" + escape(text) + "\"";
    if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t d = 0;
        v.dword(&d);
        char buf[16];
        // Takes the highest four bits first and always writes eight digits: 31 gives "0000001f".
        for (int i = 0; i < 8; ++i)
            buf[i] = kHex[(d >> (28 - 4 * i)) & 0xF];
        buf[8] = 0;
        return line + "dword:" + buf;
    }
    if (v.type == REG_BINARY) {
        line += "hex:";
    } else {
        line += "hex(";
        char buf[16];
        int n = 0;
        uint32_t t = v.type;
        char rev[16];
        // Digits come out lowest first and are reversed below. The body runs at least once, so
        // type 0 is written as "hex(0):".
        do {
            rev[n++] = kHex[t & 0xF];
            t >>= 4;
        } while (t);
        for (int i = 0; i < n; ++i)
            buf[i] = rev[n - 1 - i];
        buf[n] = 0;
        line += buf;
        line += "):";
    }
    // Bytes as "xx," items, lines cut before 80 columns with a trailing backslash and the
    // next line indented by two blanks, as Windows writes them.
    size_t column = line.size();
    for (size_t i = 0; i < v.data.size(); ++i) {
        const bool last = i + 1 == v.data.size();
        std::string item;
        item += kHex[v.data[i] >> 4];
        item += kHex[v.data[i] & 0xF];
        if (!last)
            item += ',';
        // An item with its comma takes three columns: at column 75 it still fits, at 76 a new line
        // is begun. The break comes after a comma, so parse gets the same list back when it joins
        // the lines.
        if (column + item.size() > 78 && !last) {
            line += "\\\n  ";
            column = 2;
        }
        line += item;
        column += item.size();
    }
    return line;
}

namespace {
// Sections in the order of a depth-first walk, kept on a list of our own rather than the
// call stack.
void writeNode(std::string& out, const Node& top, const std::u16string& topPath, bool topIsRoot)
{
    // Each entry owns its full path, since the parent's entry is gone by the time a child is
    // written.
    struct Pending {
        const Node* node;
        std::u16string path;
        bool isRoot;
    };
    std::vector<Pending> pending;
    pending.push_back({&top, topPath, topIsRoot});
    while (!pending.empty()) {
        // Moved out before the children are pushed, which may reallocate the list.
        Pending p = std::move(pending.back());
        pending.pop_back();
        const Node& node = *p.node;
        // A root without values gets no section. Any other node gets one even when empty, or a key
        // without values would be lost on the next load.
        if (!p.isRoot || !node.values.empty()) {
            out += "[" + sys::utf16ToUtf8(p.path) + "]\n";
            for (const auto& [name, v] : node.values) {
                // An unchanged value that was not valid UTF-8 goes back byte for byte; the others
                // are formatted anew.
                const std::string* source = node.sourceLine(name, v);
                out += (source ? *source : valueLine(name, v)) + "\n";
            }
            out += "\n";
        }
        const std::vector<const Node*> children = node.sortedChildren();
        // Pushed in reverse, so that the first child is popped first and its whole subtree is
        // written before its sibling. With children a and b, the order is a, all below a, then b.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back({*it, p.path + u"\\" + (*it)->name, false});
    }
}
} // namespace

// Text for a whole hive, always UTF-8 without a mark and under the newer header, whichever format
// it was loaded from.
std::string write(const Node& root, std::u16string_view rootName)
{
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    writeNode(out, root, std::u16string(rootName), true);
    return out;
}

// Unlike write, this gives the top node a section even when it has no values, so exporting an
// empty key still names it.
std::string writeSubtree(const Node& node, std::u16string_view fullPath)
{
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    writeNode(out, node, std::u16string(fullPath), false);
    return out;
}

const char* resultText(ParseResult r)
{
    // No default case, so a compiler can warn about a result without a text; the return below
    // catches values outside the enumeration.
    switch (r) {
    case ParseOk: return "no fault";
    case ParseBadHeader: return "not a registry file (missing \"Windows Registry Editor Version 5.00\")";
    case ParseBadSection: return "malformed key line";
    case ParseBadValue: return "malformed value line";
    case ParseBadEncoding: return "bad text encoding";
    case ParseValueOutsideKey: return "value before any key";
    case ParseDeletionNotAllowed: return "deletion in a hive file";
    // The number is fixed text and has to be changed together with RegistryMaxKeyDepth.
    case ParseTooDeep: return "key path deeper than 512 levels";
    case ParseTooLarge: return "hive file larger than the size limit";
    case ParseTooManyKeys: return "more keys than a hive may hold";
    }
    return "fault";
}

} // namespace hivefile
} // namespace reg
