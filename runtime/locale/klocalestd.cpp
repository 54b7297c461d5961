// KLocaleStd: numbers through standard-library numpunct facets built over the "C"
// punctuation with the object's own one-character decimal point and thousands separator and
// its grouping.
#include "runtime/locale/klocale.h"

#include <cwctype>
#include <sstream>

namespace {

template <class Char>
class custom_numpunct : public std::numpunct<Char> {
public:
    custom_numpunct(Char decimal, Char thousands, std::string grouping)
        : m_decimal(decimal), m_thousands(thousands), m_grouping(std::move(grouping))
    {
    }

protected:
    Char do_decimal_point() const override { return m_decimal; }
    Char do_thousands_sep() const override { return m_thousands; }
    std::string do_grouping() const override { return m_grouping; }

private:
    Char m_decimal;
    Char m_thousands;
    std::string m_grouping;
};

template <class Char>
bool isSpace(Char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number at the start of `text` as the locale's num_get reads it (leading white space
// skipped, as the C runtime does); `end` is the first character not read, `text` when no
// number was read.
template <class Char>
double parse(const std::locale& loc, const Char* text, Char** end)
{
    if (!text) {
        if (end)
            *end = nullptr;
        return 0.0;
    }
    const Char* start = text;
    while (isSpace(*start))
        ++start;
    std::basic_istringstream<Char> in{std::basic_string<Char>(start)};
    in.imbue(loc);
    using Iter = std::istreambuf_iterator<Char>;
    std::ios_base::iostate state = std::ios_base::goodbit;
    double value = 0.0;
    std::use_facet<std::num_get<Char, Iter>>(loc).get(Iter(in), Iter(), in, state, value);
    if (state & std::ios_base::failbit) {
        if (end)
            *end = const_cast<Char*>(text);
        return 0.0;
    }
    const auto consumed = in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (end)
        *end = const_cast<Char*>(start) + (consumed < 0 ? 0 : static_cast<long>(consumed));
    return value;
}

} // namespace

KLocaleStd::KLocaleStd(const QString& name) : KLocale(name) { rebuildFacets(); }

void KLocaleStd::rebuildFacets()
{
    // The "C" punctuation: "." and "," in the wide form; the narrow form takes the C locale's
    // values (whatever locale the process has set), with "," for its empty thousands separator.
    char narrowDecimal = '.';
    char narrowThousands = ',';
    wchar_t wideDecimal = L'.';
    wchar_t wideThousands = L',';
    std::string grouping;

    if (m_decimalPoint.size() == 1) {
        wideDecimal = static_cast<wchar_t>(m_decimalPoint[0].unicode());
        if (m_decimalPoint[0].unicode() < 0x80)
            narrowDecimal = static_cast<char>(m_decimalPoint[0].unicode());
    }
    if (m_thousandsSeparator.size() == 1) {
        wideThousands = static_cast<wchar_t>(m_thousandsSeparator[0].unicode());
        if (m_thousandsSeparator[0].unicode() < 0x80)
            narrowThousands = static_cast<char>(m_thousandsSeparator[0].unicode());
    }
    if (!m_grouping.isEmpty())
        grouping = m_grouping.toStdString();

    m_narrow = std::locale(std::locale::classic(),
                           new custom_numpunct<char>(narrowDecimal, narrowThousands, grouping));
    m_wide = std::locale(std::locale::classic(),
                         new custom_numpunct<wchar_t>(wideDecimal, wideThousands, grouping));
}

bool KLocaleStd::isValid() const { return true; }

double KLocaleStd::toDoubleA(const char* text, char** end) const { return parse(m_narrow, text, end); }

double KLocaleStd::toDoubleW(const wchar_t* text, wchar_t** end) const
{
    return parse(m_wide, text, end);
}

void KLocaleStd::punctuationChanged() { rebuildFacets(); }
