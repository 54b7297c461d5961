// UTF-8 / UTF-16 / wchar_t conversions and the case folding used for registry and INI names.
#include "platform/system/unicode.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace sys {

namespace {

// Converts text between encodings one code point at a time: nextUtf8 or nextUtf16 decodes,
// appendUtf8 or appendUtf16 encodes, and wchar_t text needs no decoder because each element holds
// a code point. Bytes that are not valid UTF-8 travel as DC80 to DCFF, which the appenders
// recognize before they replace other surrogates. The comparisons work on UTF-16 units, folded
// through one shared locale object.
constexpr char32_t kReplacement = 0xFFFD;
// A byte outside any valid UTF-8 sequence, kept as U+DC00 + byte (U+DC80 ... U+DCFF).
constexpr char32_t kEscapeBase = 0xDC00;

bool isEscapedByte(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

// Decodes one code point of UTF-8 starting at i; advances i. A byte that does not start a
// valid sequence (overlong forms, encoded surrogates and values above U+10FFFF included)
// is taken alone and escaped.
char32_t nextUtf8(std::string_view s, size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    const char32_t escaped = kEscapeBase + c;
    int extra;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        extra = 1; cp = c & 0x1F; min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2; cp = c & 0x0F; min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3; cp = c & 0x07; min = 0x10000;
    } else {
        return escaped;
    }
    // j runs ahead while i stays just behind the lead byte, so a failure consumes one byte only:
    // E2 82 at the end of the text gives DCE2, then DC82.
    size_t j = i;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= s.size())
            return escaped;
        const unsigned char d = static_cast<unsigned char>(s[j]);
        if ((d & 0xC0) != 0x80)
            return escaped;
        cp = (cp << 6) | (d & 0x3F);
    }
    // C3 A9 gives (3 << 6) | 0x29 = E9 and passes. C0 80 gives 0, below the minimum of 0x80 for
    // two bytes, and comes out as DCC0 and DC80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return escaped;
    i = j;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    // Must come before the surrogate test below, which would turn the escape into U+FFFD and lose
    // the byte.
    if (isEscapedByte(cp)) {
        out += char(cp - kEscapeBase);
        return;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp)
{
    if (isEscapedByte(cp)) {
        out += char16_t(cp);
        return;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        // U+1F600 less 0x10000 is F600; its upper bits 3D and lower ten bits 200 give D83D DE00.
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one code point of UTF-16; a lone surrogate gives U+FFFD, but an escaped byte
// stays itself.
char32_t nextUtf16(std::u16string_view s, size_t& i)
{
    const char16_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            const char16_t d = s[i++];
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(d) - 0xDC00);
        }
        // Only the high surrogate is consumed; the unit after it is decoded on its own in the next
        // call.
        return kReplacement;
    }
    if (c >= 0xDC00 && c <= 0xDFFF)
        return isEscapedByte(c) ? char32_t(c) : kReplacement;
    return c;
}

// Built on first use and kept for the life of the process. Naming the locale keeps folding
// independent of setlocale. Null when neither name can be loaded; foldCase then changes ASCII
// letters only.
locale_t utf8Locale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
        return l;
    }();
    return loc;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();)
        if (isEscapedByte(nextUtf8(text, i)))
            return false;
    return true;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input: no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        appendUtf16(out, nextUtf8(text, i));
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        appendUtf8(out, nextUtf16(text, i));
    return out;
}

std::wstring utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        out += wchar_t(nextUtf8(text, i));
    return out;
}

std::string wideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        appendUtf8(out, char32_t(c));
    return out;
}

std::u16string wideToUtf16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        appendUtf16(out, char32_t(c));
    return out;
}

std::wstring utf16ToWide(std::u16string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        out += wchar_t(nextUtf16(text, i));
    return out;
}

char16_t foldCase(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    // Half of a surrogate pair has no case of its own, so characters above U+FFFF compare
    // unfolded.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    locale_t loc = utf8Locale();
    if (!loc)
        return c;
    const wint_t up = towupper_l(wint_t(c), loc);
    return up <= 0xFFFF ? char16_t(up) : c;
}

// Comparing sizes first is valid because folding maps one unit to one unit. Identical units skip
// the folding.
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldCase(a[i]) != foldCase(b[i]))
            return false;
    return true;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // Lengths are compared after conversion, since the two cases of a letter can differ in UTF-8
    // length.
    return equalsIgnoreCase(utf8ToUtf16(a), utf8ToUtf16(b));
}

// The first differing folded unit decides; after an equal prefix the shorter text sorts first, so
// "ab" comes before "ABC". The result is 0 exactly when equalsIgnoreCase holds.
int compareIgnoreCase(std::u16string_view a, std::u16string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = foldCase(a[i]);
        const char16_t y = foldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace sys
