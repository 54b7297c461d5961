// KLocale: the locale-table rows of a locale, its number punctuation and its measurement unit.
#include "runtime/locale/klocale.h"

#include <QSettings>
#include <clocale>
#include <cstdlib>
#include <cwchar>

#include "platform/system/locale.h"
#include "runtime/core/cor.h"
#include "runtime/core/hooks.h"
#include "runtime/locale/locale_table.h"
#include "runtime/configs/configs.h"
#include "runtime/settings/settings.h"

using cor::locale::detail::LocaleRow;

namespace {

// The category numbers of the C runtime the system was built on (not this platform's LC_*).
constexpr int kCrtCategories[KLocaleCategory::Count] = {2, 4, 5, 1, 3, 0};

// Indexed by KMeasurementUnit::Unit, so the order must follow that enum. These texts are also what
// is stored in the user's settings; changing one makes stored values unreadable.
const char* const kUnitTexts[] = {"in", "cm", "mm", "pt"};

QString unitRegistryPath()
{
    return QStringLiteral("Software\\Tavrin\\Office\\%1\\%2\\Custom Application Settings")
        .arg(cor::productVersion(), cor::appName());
}

const QString kUnitValueName = QStringLiteral("MeasurementUnit");

} // namespace

KLocale::KLocale(const QString& name)
{
    const LocaleRow* r = cor::locale::detail::rowByName(name);
    // All categories share one row, and the object only points to it. For an unknown name the
    // slots stay null and the punctuation stays empty.
    for (const LocaleRow*& slot : m_rows)
        slot = r;
    if (r) {
        m_decimalPoint = QString::fromUtf8(r->decimalPoint);
        m_thousandsSeparator = QString::fromUtf8(r->thousandsSeparator);
        m_grouping = QString::fromLatin1(r->grouping);
    }
}

KLocale::~KLocale() = default;

int KLocale::crtCategory(int category) const
{
    // Numeric (1) gives 4. Since 0 is also the number of All, the result alone does not reveal an
    // invalid category.
    return (category >= 0 && category < KLocaleCategory::Count) ? kCrtCategories[category] : 0;
}

bool KLocale::isValid() const { return true; }

const LocaleRow* KLocale::row(int category) const
{
    // Null means either a category out of range or no row, and callers must test for it.
    return (category >= 0 && category < KLocaleCategory::Count) ? m_rows[category] : nullptr;
}

QString KLocale::getLocale(int category) const
{
    const LocaleRow* r = row(category);
    return r ? QString::fromLatin1(r->name) : QString();
}

unsigned int KLocale::getLCID(int category) const
{
    const LocaleRow* r = row(category);
    return r ? r->id : 0u;
}

bool KLocale::setLocale(int, const QString&) { return true; }

// The base version ignores the decimal point held by the object and follows the C locale in force.
// In the "C" locale "1,5" gives 1 and `end` points at the comma. Null text is caught first because
// wcstod requires a string.
double KLocale::toDoubleW(const wchar_t* text, wchar_t** end) const
{
    if (!text) {
        if (end)
            *end = nullptr;
        return 0.0;
    }
    return std::wcstod(text, end);
}

double KLocale::toDoubleA(const char* text, char** end) const
{
    if (!text) {
        if (end)
            *end = nullptr;
        return 0.0;
    }
    return std::strtod(text, end);
}

int KLocale::systemMeasurementUnit() const
{
    switch (sys::getUserMeasurementSystem()) {
    case sys::MeasureMetric:
        return KMeasurementUnit::Centimeter;
    case sys::MeasureUS:
        return KMeasurementUnit::Inch;
    default:
        // Invalid makes measurementUnit go on to its next source.
        return KMeasurementUnit::Invalid;
    }
}

void KLocale::setDecimalPoint(const QString& text) { setPunctuation(m_decimalPoint, text); }
void KLocale::setThousandsSeparator(const QString& text) { setPunctuation(m_thousandsSeparator, text); }
void KLocale::setGrouping(const QString& text) { setPunctuation(m_grouping, text); }

void KLocale::setPunctuation(QString& field, const QString& text)
{
    if (text == field)
        return;
    // The field is set before the notification, so an override already sees the new value. Setting
    // an equal text triggers nothing.
    field = text;
    punctuationChanged();
}

void KLocale::punctuationChanged() {}

int KLocale::measurementUnit() const
{
    // Starts as Invalid, so this source counts only after setMeasurementUnit was given a valid
    // unit.
    if (isValidMeasurementUnit(m_measurementUnit))
        return m_measurementUnit;
    const int stored = string2LocaleMeasurementUnit(cor::settings::queryString(
        QSettings::UserScope, unitRegistryPath(), kUnitValueName, QString()));
    if (isValidMeasurementUnit(stored))
        return stored;
    // The system's unit is asked only when the product switch is on; a failed query falls through
    // to the localisation default.
    if (cor::configs::getBool(QStringLiteral("Product/FollowSystemMeasurementUnit"), AllConfigFiles)) {
        const int system = systemMeasurementUnit();
        if (isValidMeasurementUnit(system))
            return system;
    }
    return string2LocaleMeasurementUnit(cor::detail::defaultMeasurementUnitText()); // from the localisation
}

void KLocale::setMeasurementUnit(int unit)
{
    // An invalid unit has no text, so an empty string is passed on and the member becomes invalid
    // too. measurementUnit then looks past both.
    cor::settings::setValue(QSettings::UserScope, unitRegistryPath(), kUnitValueName,
                            localeMeasurementUnit2String(unit));
    m_measurementUnit = unit;
}

QString KLocale::localeMeasurementUnit2String(int unit)
{
    return isValidMeasurementUnit(unit) ? QString::fromLatin1(kUnitTexts[unit]) : QString();
}

// The match is exact: "cm" gives 1, while "CM", " cm" and empty text give Invalid.
int KLocale::string2LocaleMeasurementUnit(const QString& text)
{
    for (int unit = 0; unit < 4; ++unit)
        if (text == QLatin1String(kUnitTexts[unit]))
            return unit;
    return KMeasurementUnit::Invalid;
}

// The limit is the length of kUnitTexts and guards the indexing in localeMeasurementUnit2String. A
// new unit needs changes to the enum, the table, this limit and the loop in
// string2LocaleMeasurementUnit.
bool KLocale::isValidMeasurementUnit(int unit) { return unit >= 0 && unit < 4; }
