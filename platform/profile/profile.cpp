// The INI reader behind the profile-string functions (rules in profile.h).
#include "platform/profile/profile.h"

#include "platform/profile/text.h"
#include "platform/system/files.h"
#include "platform/system/limits.h"
#include "platform/system/unicode.h"

namespace profile {

Encoding takeByteOrderMark(std::string_view& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const Encoding enc = b[0] == 0xFF ? Encoding::Utf16Le : Encoding::Utf16Be;
        bytes.remove_prefix(2);
        return enc;
    }
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        bytes.remove_prefix(3);
        return Encoding::Utf8Bom;
    }
    return Encoding::Utf8;
}

std::u16string utf16FromBytes(std::string_view bytes, bool littleEndian)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned x = b[2 * i], y = b[2 * i + 1];
        out[i] = littleEndian ? char16_t(x | (y << 8)) : char16_t(y | (x << 8));
    }
    return out;
}

// The result is a view into the caller's text. When the argument is a temporary, as in
// trim(toU16(key)), the view must be used up or copied within the same full expression.
std::u16string_view trim(std::u16string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

namespace {

// Leniently: a last odd UTF-16 byte is dropped, broken UTF-8 read as the converter reads it.
std::u16string decode(std::string_view bytes)
{
    switch (takeByteOrderMark(bytes)) {
    case Encoding::Utf16Le: return utf16FromBytes(bytes, true);
    case Encoding::Utf16Be: return utf16FromBytes(bytes, false);
    default: return sys::utf8ToUtf16(bytes);
    }
}

std::u16string unquote(std::u16string_view v)
{
    // The size check keeps a lone quote as it is, since its front and back are the same character.
    // Only one pair goes: ""a"" becomes "a" with its quotes.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::u16string(v);
}

// A null string becomes an empty one. A character type wider than 16 bits goes through
// wideToUtf16, because a plain cast would cut characters above U+FFFF.
template <class Ch>
std::u16string toU16(const Ch* s)
{
    std::u16string out;
    if (!s)
        return out;
    if constexpr (sizeof(Ch) == sizeof(char16_t)) {
        for (; *s; ++s)
            out += char16_t(*s);
    } else {
        std::wstring w;
        for (; *s; ++s)
            w += wchar_t(*s);
        out = sys::wideToUtf16(w);
    }
    return out;
}

// The length may change here when Ch is wider than 16 bits, so the copy functions measure and cut
// after this conversion, in the caller's units.
template <class Ch>
std::basic_string<Ch> fromU16(const std::u16string& s)
{
    if constexpr (sizeof(Ch) == sizeof(char16_t)) {
        return std::basic_string<Ch>(s.begin(), s.end());
    } else {
        const std::wstring w = sys::utf16ToWide(s);
        return std::basic_string<Ch>(w.begin(), w.end());
    }
}

// Copies a single string, cut to size - 1 characters.
template <class Ch>
uint32_t copyOut(const std::basic_string<Ch>& s, Ch* buffer, uint32_t size)
{
    // size must be at least 1, or size - 1 would wrap around; getString checks that first.
    const uint32_t n = uint32_t(std::min<size_t>(s.size(), size - 1));
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = s[i];
    buffer[n] = 0;
    return n;
}

// Copies a list of names, each terminated, ended by a second terminator; a cut list ends
// in two terminators and answers size - 2.
template <class Ch>
uint32_t copyList(const std::vector<std::basic_string<Ch>>& items, Ch* buffer, uint32_t size)
{
    // The list is joined with its terminators first, so the fit test needs one comparison. "ab"
    // and "cd" make 6 characters: size 7 holds them and answers 6, size 6 keeps "ab", a terminator
    // and "c" before two terminators and answers 4.
    std::basic_string<Ch> all;
    for (const auto& i : items) {
        all += i;
        all += Ch(0);
    }
    if (all.size() + 1 <= size) {
        for (size_t i = 0; i < all.size(); ++i)
            buffer[i] = all[i];
        buffer[all.size()] = 0;
        // An empty list has no name whose terminator could be the first of the two, so the second
        // is written here if there is room.
        if (all.empty() && size >= 2)
            buffer[1] = 0;
        return uint32_t(all.size());
    }
    // Reached with size 1 and a list that is not empty; size - 2 below would wrap around.
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    for (uint32_t i = 0; i < size - 2; ++i)
        buffer[i] = all[i];
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

template <class Ch>
uint32_t getString(const Ch* section, const Ch* key, const Ch* def, Ch* buffer, uint32_t size, const Ch* fileName)
{
    if (!buffer || size == 0)
        return 0;
    Document doc;
    // A null file name or a failed load is not an error to the caller: the lists come out empty
    // and a value query falls through to the default.
    const bool loaded = fileName && Document::load(sys::utf16ToUtf8(toU16(fileName)), doc);
    if (!section) {
        std::vector<std::basic_string<Ch>> names;
        if (loaded)
            for (const auto& s : doc.sections())
                names.push_back(fromU16<Ch>(s.name));
        return copyList(names, buffer, size);
    }
    const std::u16string sec = std::u16string(trim(toU16(section)));
    if (!key) {
        std::vector<std::basic_string<Ch>> names;
        if (const Document::Section* s = loaded ? doc.section(sec) : nullptr)
            for (const auto& e : s->entries)
                names.push_back(fromU16<Ch>(e.key));
        return copyList(names, buffer, size);
    }
    // A key that exists with an empty value answers the empty string, not the default.
    if (loaded)
        if (const Document::Entry* e = doc.entry(sec, trim(toU16(key))))
            return copyOut(fromU16<Ch>(e->value), buffer, size);
    // The default loses its trailing blanks.
    std::u16string d = toU16(def);
    while (!d.empty() && isBlank(d.back()))
        d.pop_back();
    return copyOut(fromU16<Ch>(d), buffer, size);
}

} // namespace

Document Document::parse(std::string_view bytes)
{
    Document doc;
    const std::u16string text = decode(bytes);
    // Points into doc.sections_, which may move its elements when it grows, so each push_back
    // below is followed at once by a new assignment.
    Section* current = nullptr;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != u'\n' && text[j] != u'\r')
            ++j;
        std::u16string_view line = trim(std::u16string_view(text).substr(i, j - i));
        // Skips one terminator only. CR LF therefore yields an extra empty line, which the next
        // test drops.
        i = j + 1;
        if (line.empty() || line[0] == u';')
            continue;
        if (line[0] == u'[') {
            // The name ends at the first ']' and the rest of the line is ignored; without a ']'
            // the name runs to the end of the line. A repeated name starts a second section, which
            // section() does not reach.
            const size_t close = line.find(u']');
            const std::u16string_view name =
                trim(line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
            doc.sections_.push_back(Section{std::u16string(name), {}});
            current = &doc.sections_.back();
            continue;
        }
        if (!current) {
            // Lines before the first section belong to a section without a name.
            doc.sections_.push_back(Section{});
            current = &doc.sections_.back();
        }
        // The first '=' divides the line, so "a=b=c" is key "a" with value "b=c".
        const size_t eq = line.find(u'=');
        Entry e;
        if (eq == std::u16string_view::npos) {
            // A line without '=' is a key with an empty value.
            e.key = std::u16string(line);
        } else {
            e.key = std::u16string(trim(line.substr(0, eq)));
            e.value = unquote(trim(line.substr(eq + 1)));
        }
        current->entries.push_back(std::move(e));
    }
    return doc;
}

bool Document::load(const std::string& path, Document& out)
{
    std::string bytes;
    if (!sys::readWholeFile(path, bytes, platformlimits::ProfileMaxFileBytes))
        return false;
    out = parse(bytes);
    return true;
}

// The pointer refers into this Document and is good only while the Document lives unchanged.
const Document::Section* Document::section(std::u16string_view name) const
{
    for (const auto& s : sections_)
        if (sys::equalsIgnoreCase(s.name, name))
            return &s;
    return nullptr;
}

const Document::Entry* Document::entry(std::u16string_view sectionName, std::u16string_view key) const
{
    const Section* s = section(sectionName);
    if (!s)
        return nullptr;
    for (const auto& e : s->entries)
        if (sys::equalsIgnoreCase(e.key, key))
            return &e;
    return nullptr;
}

uint32_t getPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                 wchar_t* buffer, uint32_t size, const wchar_t* fileName)
{
    return getString(section, key, defaultValue, buffer, size, fileName);
}

uint32_t getPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                                 char16_t* buffer, uint32_t size, const char16_t* fileName)
{
    return getString(section, key, defaultValue, buffer, size, fileName);
}

uint32_t getPrivateProfileInt(const wchar_t* section, const wchar_t* key, int32_t defaultValue,
                              const wchar_t* fileName)
{
    if (!section || !key || !fileName)
        return uint32_t(defaultValue);
    Document doc;
    if (!Document::load(sys::wideToUtf8(fileName), doc))
        return uint32_t(defaultValue);
    const Document::Entry* e = doc.entry(trim(toU16(section)), trim(toU16(key)));
    if (!e)
        return uint32_t(defaultValue);
    std::u16string_view v = trim(e->value);
    bool negative = false;
    if (!v.empty() && (v[0] == u'-' || v[0] == u'+')) {
        negative = v[0] == u'-';
        v.remove_prefix(1);
    }
    // Unsigned arithmetic wraps modulo 2^32, so a number that is too long does not stop the loop.
    // Scanning ends at the first character that is no digit: "12ab" gives 12, and an empty value
    // gives 0 rather than the default.
    uint32_t n = 0;
    // At least one character must follow the prefix. A bare "0x" goes to the decimal branch, which
    // reads the 0 and stops. "0x1F" gives 31.
    if (v.size() > 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) {
        for (size_t i = 2; i < v.size(); ++i) {
            const char16_t c = v[i];
            int d = (c >= u'0' && c <= u'9') ? c - u'0'
                    : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                    : (c >= u'A' && c <= u'F') ? c - u'A' + 10 : -1;
            if (d < 0)
                break;
            n = n * 16 + uint32_t(d);
        }
    } else {
        for (char16_t c : v) {
            if (c < u'0' || c > u'9')
                break;
            n = n * 10 + uint32_t(c - u'0');
        }
    }
    // "-5" gives 0 - 5, that is 4294967291.
    return negative ? uint32_t(0u - n) : n;
}

std::string readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue, bool* found)
{
    // Cleared before loading, so a file that cannot be read also reports the key as not found.
    if (found)
        *found = false;
    Document doc;
    if (Document::load(file, doc)) {
        if (const Document::Entry* e =
                doc.entry(trim(sys::utf8ToUtf16(section)), trim(sys::utf8ToUtf16(key)))) {
            if (found)
                *found = true;
            return sys::utf16ToUtf8(e->value);
        }
    }
    std::string d(defaultValue);
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t'))
        d.pop_back();
    return d;
}

} // namespace profile
