// The profile-string writer (rules in writer.h): one entry changed, every other byte kept.
#include "platform/profile/writer.h"

#include <cerrno>

#include "platform/profile/text.h"
#include "platform/system/files.h"
#include "platform/system/unicode.h"

namespace profile {

namespace {

// Decodes exactly: false when the bytes are not text in their encoding, so that writing the
// text back gives the same bytes for every line left alone.
bool decodeExact(std::string_view bytes, Encoding& enc, std::u16string& text)
{
    // From here on bytes holds only what follows the mark, while enc remembers which mark it was
    // so that encode can put it back.
    enc = takeByteOrderMark(bytes);
    if (enc == Encoding::Utf16Le || enc == Encoding::Utf16Be) {
        // utf16FromBytes drops a last odd byte, so an odd length is refused before it could be
        // lost in the rewrite.
        if (bytes.size() % 2 != 0)
            return false;
        text = utf16FromBytes(bytes, enc == Encoding::Utf16Le);
        return true;
    }
    if (!sys::isValidUtf8(bytes))
        return false;
    text = sys::utf8ToUtf16(bytes);
    // Converting back and comparing proves that this text can be written without altering a byte.
    return sys::utf16ToUtf8(text) == bytes;
}

// The inverse of decodeExact: the mark taken off there is put back here, in the same byte order.
std::string encode(Encoding enc, const std::u16string& text)
{
    if (enc == Encoding::Utf8)
        return sys::utf16ToUtf8(text);
    if (enc == Encoding::Utf8Bom)
        return "\xEF\xBB\xBF" + sys::utf16ToUtf8(text);
    std::string out;
    out.reserve(2 + 2 * text.size());
    const bool little = enc == Encoding::Utf16Le;
    out += little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
        // U+0041 goes out as 41 00 in little-endian order and as 00 41 in big-endian order.
        const char lo = char(c & 0xFF), hi = char(c >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    }
    return out;
}

// Positions are UTF-16 units in the decoded text, not file bytes, with start <= indent <=
// contentEnd <= end. The name is a view into that text, so the text must stay unchanged while the
// lines are in use.
struct Line {
    size_t start = 0;      // first character
    size_t indent = 0;     // first character after the leading blanks
    size_t contentEnd = 0; // before the terminator
    size_t end = 0;        // after the terminator
    enum Kind { Other, Header, Entry } kind = Other;
    std::u16string_view name; // section or key name, trimmed
};

bool hasAny(std::u16string_view s, std::u16string_view chars)
{
    return s.find_first_of(chars) != std::u16string_view::npos;
}

} // namespace

sys::Status updateText(std::string_view bytes, std::u16string_view sectionIn,
                       std::optional<std::u16string_view> keyIn,
                       std::optional<std::u16string_view> value, std::string& out)
{
    const std::u16string_view section = trim(sectionIn);
    // The explicit length 4 keeps the NUL in the set; without it the literal would end there.
    if (hasAny(section, std::u16string_view(u"\r\n]\0", 4)) || hasAny(sectionIn, u"\r\n"))
        return sys::ERROR_INVALID_PARAMETER;
    std::u16string_view key;
    if (keyIn) {
        key = trim(*keyIn);
        // A leading '[' would make the written line a header and a leading ';' a comment. With '='
        // in the key, "a=b" set to "c" would read back as key "a" with the value "b=c".
        if (key.empty() || key[0] == u'[' || key[0] == u';' ||
            hasAny(*keyIn, std::u16string_view(u"\r\n=\0", 4)))
            return sys::ERROR_INVALID_PARAMETER;
    }
    if (value && hasAny(*value, std::u16string_view(u"\r\n\0", 3)))
        return sys::ERROR_INVALID_PARAMETER;

    Encoding enc = Encoding::Utf8;
    std::u16string text;
    if (!decodeExact(bytes, enc, text))
        return sys::ERROR_INVALID_DATA;
    if (text.find(u'\0') != std::u16string::npos)
        return sys::ERROR_UNSUPPORTED_TYPE;

    // The lines as the reader sees them ('\r' and '\n' each end a line).
    std::vector<Line> lines;
    std::u16string eol;
    // Splits the text into lines that touch without gaps: "a\r\nb" gives [0, 3) with its content
    // ending at 1, then [3, 4). Text that ends in a terminator gets no extra empty line.
    for (size_t i = 0; i < text.size();) {
        Line l;
        l.start = i;
        size_t j = i;
        while (j < text.size() && text[j] != u'\n' && text[j] != u'\r')
            ++j;
        l.contentEnd = j;
        if (j < text.size()) {
            const size_t t = (text[j] == u'\r' && j + 1 < text.size() && text[j + 1] == u'\n') ? 2 : 1;
            // The first terminator met becomes the one used for every line added later.
            if (eol.empty())
                eol = text.substr(j, t);
            j += t;
        }
        l.end = j;
        l.indent = l.start;
        while (l.indent < l.contentEnd && isBlank(text[l.indent]))
            ++l.indent;
        const std::u16string_view content = trim(std::u16string_view(text).substr(l.start, l.contentEnd - l.start));
        if (!content.empty() && content[0] == u'[') {
            // The first ']' closes the name and whatever follows it is ignored, so "[a] x" is
            // section "a".
            const size_t close = content.find(u']');
            if (close == std::u16string_view::npos)
                return sys::ERROR_INVALID_DATA;
            l.kind = Line::Header;
            l.name = trim(content.substr(1, close - 1));
        } else if (!content.empty() && content[0] != u';') {
            l.kind = Line::Entry;
            // A line without '=' is an entry whose whole content is its name, so writing that key
            // replaces the line.
            const size_t eq = content.find(u'=');
            l.name = trim(eq == std::u16string_view::npos ? content : content.substr(0, eq));
        }
        lines.push_back(l);
        i = j;
    }
    if (eol.empty())
        eol = u"\n";

    // The first matching section: its header (none for the unnamed one) and its lines.
    size_t first = lines.size(), last = lines.size(); // [first, last) are the section's lines
    bool found = false;
    // An index equal to lines.size() means "none" here, and likewise for match and lastEntry
    // below.
    size_t header = lines.size();
    // The unnamed section is the run of lines before the first header. It counts as found only if
    // it holds an entry; otherwise the search below may still match a header with an empty name,
    // "[]".
    if (section.empty()) {
        size_t n = 0;
        while (n < lines.size() && lines[n].kind != Line::Header)
            ++n;
        for (size_t k = 0; k < n; ++k)
            found = found || lines[k].kind == Line::Entry;
        first = 0;
        last = n;
    }
    if (!found) {
        for (size_t k = 0; k < lines.size(); ++k) {
            if (lines[k].kind == Line::Header && sys::equalsIgnoreCase(lines[k].name, section)) {
                header = k;
                first = k + 1;
                last = first;
                while (last < lines.size() && lines[last].kind != Line::Header)
                    ++last;
                found = true;
                break;
            }
        }
    }

    // The edit is made on a copy: the offsets and names in lines refer to text, and each path
    // below makes a single change, so the offsets still fit.
    std::u16string result = text;
    if (!keyIn) {
        // The whole section goes.
        if (found) {
            // For "[a]\nx=1\n[b]\n", removing "a" erases positions 0 to 8, up to the next header.
            // Comments and blank lines in between go too. The unnamed section has no header and
            // starts at its first line.
            const size_t from = header < lines.size() ? lines[header].start : lines[first].start;
            const size_t to = last < lines.size() ? lines[last].start : text.size();
            result.erase(from, to - from);
        }
        out = encode(enc, result);
        return sys::ERROR_SUCCESS;
    }

    // Only the first entry with the key is changed; later duplicates stay. The last entry of any
    // name marks where a new key goes.
    size_t match = lines.size(), lastEntry = lines.size();
    if (found) {
        for (size_t k = first; k < last; ++k) {
            if (lines[k].kind != Line::Entry)
                continue;
            lastEntry = k;
            if (match == lines.size() && sys::equalsIgnoreCase(lines[k].name, key))
                match = k;
        }
    }
    const std::u16string entry = std::u16string(key) + u"=" + (value ? std::u16string(*value) : std::u16string());

    if (!value) {
        // The terminator goes with the line, so no blank line is left behind. A key that is not
        // there is no error.
        if (match < lines.size())
            result.erase(lines[match].start, lines[match].end - lines[match].start);
    } else if (match < lines.size()) {
        // The line's indentation stays.
        result.replace(lines[match].indent, lines[match].contentEnd - lines[match].indent, entry);
    } else if (found) {
        // Inserting after the last entry, not at the section's end, keeps the blank lines and
        // comments before the next header below the new entry. A section without entries gets it
        // right under its header.
        const size_t after = lastEntry < lines.size() ? lastEntry : header;
        if (after < lines.size()) {
            const Line& l = lines[after];
            if (l.end > l.contentEnd)
                result.insert(l.end, entry + eol);
            else
                result.insert(l.end, eol + entry); // the last line of a file without an ending
        } else {
            result.insert(0, entry + eol);
        }
    } else if (section.empty()) {
        // An entry of the unnamed section must precede every header, or it would belong to the
        // section above it.
        result.insert(0, entry + eol);
    } else {
        // An unterminated last line is closed first, or the new header would be glued to it.
        if (!result.empty() && result.back() != u'\n' && result.back() != u'\r')
            result += eol;
        result += u"[" + std::u16string(section) + u"]" + eol + entry + eol;
    }
    // A UTF-8 file without a byte-order mark must not start with one now: the reader would
    // take it for the mark and lose the character.
    if (enc == Encoding::Utf8 && !result.empty() && result[0] == u'\uFEFF')
        return sys::ERROR_INVALID_PARAMETER;
    out = encode(enc, result);
    return sys::ERROR_SUCCESS;
}

sys::Status writeString(const std::string& file, std::string_view section,
                        std::optional<std::string_view> key,
                        std::optional<std::string_view> value, int* error)
{
    if (error)
        *error = 0;
    for (std::string_view s : {section, key.value_or(""), value.value_or("")})
        if (!sys::isValidUtf8(s))
            return sys::ERROR_INVALID_PARAMETER;
    std::string bytes;
    int err = 0;
    // A missing file is not a failure: the write goes on from empty content, and err keeps ENOENT
    // for the test further down.
    if (!sys::readWholeFile(file, bytes, 64u << 20, &err) && err != ENOENT) {
        if (error)
            *error = err;
        return err == EISDIR || err == EINVAL ? sys::ERROR_INVALID_NAME : sys::ERROR_CANTREAD;
    }
    const std::u16string sec = sys::utf8ToUtf16(section);
    // These own the converted text; the views handed to updateText point into them.
    std::optional<std::u16string> k, v;
    if (key)
        k = sys::utf8ToUtf16(*key);
    if (value)
        v = sys::utf8ToUtf16(*value);
    std::string next;
    const sys::Status s = updateText(bytes, sec, k ? std::optional<std::u16string_view>(*k) : std::nullopt,
                                     v ? std::optional<std::u16string_view>(*v) : std::nullopt, next);
    if (s != sys::ERROR_SUCCESS)
        return s;
    // An unchanged file is not rewritten, and removing something from a missing file does not
    // create it.
    if (next == bytes && (err == 0 || !value))
        return sys::ERROR_SUCCESS;
    if (!sys::replaceFile(file, next, &err)) {
        if (error)
            *error = err;
        if (err == ENOENT)
            return sys::ERROR_PATH_NOT_FOUND;
        return err == EISDIR || err == EINVAL ? sys::ERROR_INVALID_NAME : sys::ERROR_CANTWRITE;
    }
    return sys::ERROR_SUCCESS;
}

bool writePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                               const wchar_t* fileName)
{
    if (!section || !fileName) {
        sys::setLastError(sys::ERROR_INVALID_PARAMETER);
        return false;
    }
    // An empty string and a null pointer both give empty text here; the optionals below keep them
    // apart, since null means removal.
    const std::string k = key ? sys::wideToUtf8(key) : std::string();
    const std::string v = value ? sys::wideToUtf8(value) : std::string();
    int err = 0;
    const sys::Status s =
        writeString(sys::wideToUtf8(fileName), sys::wideToUtf8(section),
                    key ? std::optional<std::string_view>(k) : std::nullopt,
                    value ? std::optional<std::string_view>(v) : std::nullopt, &err);
    if (s == sys::ERROR_SUCCESS) {
        sys::setLastError(sys::ERROR_SUCCESS);
        return true;
    }
    // Only a failed write is reported through its errno value; a failed read stays ERROR_CANTREAD.
    sys::setLastError(err && s == sys::ERROR_CANTWRITE ? sys::fromErrno(err) : s);
    return false;
}

} // namespace profile
