// KLocaleWin: numbers through a C-runtime locale handle. The handle is made for the row's
// locale with newlocale (the POSIX name "lang_REGION.UTF-8" from the row's name, or "C" when
// that locale is not installed). The handle's own decimal point cannot be changed, so the
// object keeps a private numeric block and parses with it: its decimal point is handed to
// the handle as the handle's own, and the handle's own (when it differs) ends the number.
#include "runtime/locale/klocale.h"

#include <QStringList>
#include <cstdlib>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <vector>

#include "runtime/locale/locale_table.h"

namespace {

// "sr_Latn_RS" -> "sr_RS.UTF-8"; a neutral name stays neutral ("af.UTF-8", rarely installed).
QString posixName(const cor::locale::detail::LocaleRow* row)
{
    const QStringList parts = QString::fromLatin1(row->name).split(QLatin1Char('_'));
    QString out = parts.value(0);
    for (int i = 1; i < parts.size(); ++i)
        if (parts[i].size() == 2 || parts[i].size() == 3) // a region, not a script or variant
            out += QLatin1Char('_') + parts[i];
    return out + QStringLiteral(".UTF-8");
}

template <class Char, class Str>
size_t matchAt(const Char* text, const Str& what)
{
    if (what.empty())
        return 0;
    for (size_t i = 0; i < what.size(); ++i)
        if (text[i] != what[i])
            return 0;
    return what.size();
}

// Parses `text` with `handle`, reading `decimal` as the decimal point: a copy of the text is
// parsed in which `decimal` is spelled as the handle's own decimal point and the handle's own,
// where it differs, is a character no number contains.
template <class Char, class Str, class Parse>
double parseWith(const Char* text, Char** end, const Str& decimal, const Str& handleDecimal,
                 Parse parse)
{
    if (!text) {
        if (end)
            *end = nullptr;
        return 0.0;
    }
    if (decimal.empty() || decimal == handleDecimal)
        return parse(text, end);

    std::vector<Char> copy;
    std::vector<size_t> from; // offset in `text` of each character of `copy`
    size_t i = 0;
    while (text[i] != 0) {
        if (const size_t n = matchAt(text + i, decimal)) {
            for (Char c : handleDecimal) {
                copy.push_back(c);
                from.push_back(i);
            }
            i += n;
        } else if (const size_t m = matchAt(text + i, handleDecimal)) {
            copy.push_back(Char('\x01'));
            from.push_back(i);
            i += m;
        } else {
            copy.push_back(text[i]);
            from.push_back(i);
            ++i;
        }
    }
    copy.push_back(0);
    from.push_back(i);
    Char* stop = nullptr;
    const double value = parse(copy.data(), &stop);
    if (end)
        *end = const_cast<Char*>(text) + from[static_cast<size_t>(stop - copy.data())];
    return value;
}

} // namespace

KLocaleWin::KLocaleWin(const QString& name) : KLocale(name)
{
    createHandles();
    updateNumeric();
}

KLocaleWin::KLocaleWin(const KLocaleWin& other) : KLocale(other)
{
    createHandles();
    updateNumeric();
}

KLocaleWin& KLocaleWin::operator=(const KLocaleWin& other)
{
    if (this != &other) {
        releaseHandles();
        KLocale::operator=(other);
        createHandles();
        updateNumeric();
    }
    return *this;
}

KLocaleWin::~KLocaleWin() { releaseHandles(); }

void KLocaleWin::createHandles()
{
    locale_t handle = nullptr;
    if (const auto* r = row(KLocaleCategory::Numeric); r && r->id != 0) {
        m_crtName = posixName(r);
        handle = newlocale(LC_ALL_MASK, m_crtName.toLatin1().constData(), locale_t(nullptr));
    }
    if (!handle) {
        m_crtName = QStringLiteral("C");
        handle = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    }
    m_handles[KLocaleCategory::Numeric] = handle;
    if (handle) {
        m_handleDecimalA = nl_langinfo_l(RADIXCHAR, handle);
        m_handleDecimalW = QString::fromUtf8(m_handleDecimalA.c_str()).toStdWString();
    }
}

void KLocaleWin::releaseHandles()
{
    for (void*& h : m_handles) {
        if (h)
            freelocale(static_cast<locale_t>(h));
        h = nullptr;
    }
}

void KLocaleWin::updateNumeric()
{
    m_decimalA = m_decimalPoint.toStdString();
    m_decimalW = m_decimalPoint.toStdWString();
    m_thousandsA = m_thousandsSeparator.toStdString();
    m_thousandsW = m_thousandsSeparator.toStdWString();
}

QString KLocaleWin::crtLocaleName() const { return m_crtName; }

bool KLocaleWin::isValid() const { return m_handles[KLocaleCategory::Numeric] != nullptr; }

double KLocaleWin::toDoubleA(const char* text, char** end) const
{
    auto handle = static_cast<locale_t>(m_handles[KLocaleCategory::Numeric]);
    if (!handle)
        return KLocale::toDoubleA(text, end);
    return parseWith(text, end, m_decimalA, m_handleDecimalA,
                     [handle](const char* t, char** e) { return strtod_l(t, e, handle); });
}

double KLocaleWin::toDoubleW(const wchar_t* text, wchar_t** end) const
{
    auto handle = static_cast<locale_t>(m_handles[KLocaleCategory::Numeric]);
    if (!handle)
        return KLocale::toDoubleW(text, end);
    return parseWith(text, end, m_decimalW, m_handleDecimalW,
                     [handle](const wchar_t* t, wchar_t** e) { return wcstod_l(t, e, handle); });
}

void KLocaleWin::punctuationChanged() { updateNumeric(); }
