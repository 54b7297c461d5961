// Locale objects of the runtime library: KLocale holds a locale-table row per category and
// the number punctuation; KLocaleWin parses numbers through a C-runtime locale handle
// (newlocale here), KLocaleStd through standard-library numpunct facets. Categories and
// measurement units are plain ints so that callers can pass (and be told off for) any value.
#pragma once

#include <QString>
#include <locale>
#include <memory>

#include "runtime/core/cor_export.h"

namespace cor::locale::detail {
struct LocaleRow;
}

namespace KLocaleCategory {
enum Category : int { Ctype = 0, Numeric = 1, Time = 2, Collate = 3, Monetary = 4, All = 5 };
constexpr int Count = 6;
} // namespace KLocaleCategory

namespace KMeasurementUnit {
enum Unit : int { Invalid = -1, Inch = 0, Centimeter = 1, Millimeter = 2, Point = 3 };
} // namespace KMeasurementUnit

class COR_EXPORT KLocale {
public:
    // The row of `name` (found by name) for every category; its punctuation.
    explicit KLocale(const QString& name = QString());
    KLocale(const KLocale&) = default;
    KLocale& operator=(const KLocale&) = default;
    virtual ~KLocale();

    // The C runtime's category number of `category` (LC_CTYPE 2, LC_NUMERIC 4, LC_TIME 5,
    // LC_COLLATE 1, LC_MONETARY 3, LC_ALL 0 as the system numbers them); 0 for others.
    virtual int crtCategory(int category) const;
    virtual bool isValid() const;
    // The row's name / ID for `category`; empty / 0 for an invalid category or no row.
    virtual QString getLocale(int category) const;
    virtual unsigned int getLCID(int category) const;
    // No effect in the base; true.
    virtual bool setLocale(int category, const QString& name);
    // Parse a number; `end` (may be null) gets the first character not parsed.
    virtual double toDoubleW(const wchar_t* text, wchar_t** end) const;
    virtual double toDoubleA(const char* text, char** end) const;
    // The user's locale setting for the measurement system: metric -> Centimeter,
    // U.S. -> Inch, unreadable -> -1.
    virtual int systemMeasurementUnit() const;
    virtual void setDecimalPoint(const QString& text);
    virtual void setThousandsSeparator(const QString& text);
    virtual void setGrouping(const QString& text);

    QString decimalPoint() const { return m_decimalPoint; }
    QString thousandsSeparator() const { return m_thousandsSeparator; }
    QString grouping() const { return m_grouping; }

    // A unit set here, else the user's registry value, else the system's unit when the
    // product follows it, else the localisation setting DEFAULT_MEASUREMENTUNIT; -1 when
    // none names a unit. Evaluated on every call.
    int measurementUnit() const;
    // Writes the unit's text to the user's registry value and remembers it here.
    void setMeasurementUnit(int unit);

    static QString localeMeasurementUnit2String(int unit);
    static int string2LocaleMeasurementUnit(const QString& text);
    static bool isValidMeasurementUnit(int unit);

protected:
    const cor::locale::detail::LocaleRow* row(int category) const;
    // Called by the punctuation setters when a value changed; no effect in the base.
    virtual void punctuationChanged();

    QString m_decimalPoint;
    QString m_thousandsSeparator;
    QString m_grouping;
    const cor::locale::detail::LocaleRow* m_rows[KLocaleCategory::Count] = {};
    int m_measurementUnit = KMeasurementUnit::Invalid;

private:
    void setPunctuation(QString& field, const QString& text);
};

// Numbers through a C-runtime locale handle for the row's locale (its POSIX name; "C" when
// that locale is not installed); the decimal point the object holds is the one parsed.
class COR_EXPORT KLocaleWin : public KLocale {
public:
    explicit KLocaleWin(const QString& name = QString());
    KLocaleWin(const KLocaleWin& other);
    KLocaleWin& operator=(const KLocaleWin& other);
    ~KLocaleWin() override;

    bool isValid() const override;
    double toDoubleW(const wchar_t* text, wchar_t** end) const override;
    double toDoubleA(const char* text, char** end) const override;

    // The POSIX locale name the handle was made from ("de_DE.UTF-8" or "C").
    QString crtLocaleName() const;

protected:
    void punctuationChanged() override;

private:
    void createHandles();
    void releaseHandles();
    void updateNumeric();

    void* m_handles[KLocaleCategory::Count] = {}; // locale_t; only Numeric is made
    QString m_crtName;
    // The private numeric block: what the object parses and what the handle parses.
    std::string m_decimalA, m_handleDecimalA, m_thousandsA;
    std::wstring m_decimalW, m_handleDecimalW, m_thousandsW;
};

// Numbers through standard-library numpunct facets over the "C" punctuation, with the
// object's one-character decimal point and thousands separator and non-empty grouping.
class COR_EXPORT KLocaleStd : public KLocale {
public:
    explicit KLocaleStd(const QString& name = QString());

    bool isValid() const override;
    double toDoubleW(const wchar_t* text, wchar_t** end) const override;
    double toDoubleA(const char* text, char** end) const override;

protected:
    void punctuationChanged() override;

private:
    void rebuildFacets();

    std::locale m_narrow;
    std::locale m_wide;
};
