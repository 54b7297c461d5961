// Wide-string helpers of the lookup library.
#include "addonseek/WideText.h"

#include "platform/system/unicode.h"

namespace addonseek {

// Wraps the platform's text conversions and adds small string operations on top. The helpers keep
// no state and return new strings, so results do not depend on the lifetime of the views passed
// in.
std::wstring fromUtf8(std::string_view text)
{
    return sys::utf8ToWide(text);
}

std::string toUtf8(std::wstring_view text)
{
    return sys::wideToUtf8(text);
}

namespace {
bool isSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v';
}
} // namespace

std::wstring trimmed(std::wstring_view text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return std::wstring(text.substr(b, e - b));
}

// Splitting "a;;b" at ';' gives "a", "" and "b", or just "a" and "b" with dropEmpty. Empty text
// gives one empty item, or none with dropEmpty.
std::vector<std::wstring> splitText(std::wstring_view text, wchar_t sep, bool dropEmpty)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(sep, start);
        const std::wstring_view item = text.substr(start, pos == std::wstring_view::npos ? std::wstring_view::npos : pos - start);
        if (!dropEmpty || !item.empty())
            out.emplace_back(item);
        if (pos == std::wstring_view::npos)
            break;
        start = pos + 1;
    }
    return out;
}

bool equalsNoCase(std::wstring_view a, std::wstring_view b)
{
    return sys::equalsIgnoreCase(sys::wideToUtf16(a), sys::wideToUtf16(b));
}

// The separator is added unconditionally, so an empty dir gives "/name".
std::wstring joinPath(std::wstring_view dir, std::wstring_view name)
{
    std::wstring out(dir);
    out += L'/';
    out += name;
    return out;
}

} // namespace addonseek
