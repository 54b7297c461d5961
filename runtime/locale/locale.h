// cor::locale: the suite's one view of locales, over the built-in locale table (Windows
// locale IDs, names, code pages, scripts, number punctuation, native names): conversions
// between IDs and names, the process's current locale object, locale-aware text-to-number
// conversion and the user's measurement unit. cor::lang: the same conversions with
// hyphenated names ("zh-CN").
//
// The process state (current locale, the "C" locale, the recorded category names, the
// locales made by createLocale) exists from init() or the first current() until clear();
// it is not locked: init() belongs on the main thread before other use.
#pragma once

#include <QChar>
#include <QString>

#include "runtime/core/cor_export.h"
#include "runtime/locale/klocale.h"

namespace cor::locale {

COR_EXPORT bool init();
COR_EXPORT void clear();

// A new KLocaleWin for `name`, owned by the process state (released by clear()).
COR_EXPORT KLocale* createLocale(const QString& name);
COR_EXPORT KLocale* current();
// Makes `locale` current without taking it over; true.
COR_EXPORT bool setCurrent(KLocale* locale);
COR_EXPORT KLocale* C();
COR_EXPORT KLocale* IO();
COR_EXPORT QString currentLocale();

// The recorded name of a category; empty above All.
COR_EXPORT QString getLocale(int category);
// Records `name` for `category`; false for a category above All or a name that is not valid.
// The current locale object is not changed.
COR_EXPORT bool setLocale(int category, const QString& name);
COR_EXPORT bool setLocale(int category, unsigned int lcid);

// "C", or a name Qt knows as a locale other than "C".
COR_EXPORT bool isValidLocale(const QString& name);
// Valid, in the table, and a KLocaleStd can be built for it.
COR_EXPORT bool isSupported(const QString& name);
// Qt's decimal point for `name` (empty: the recorded Numeric name); QChar(0) when not valid.
COR_EXPORT QChar decimalPoint(const QString& name = QString());

COR_EXPORT QString defaultLocale();
COR_EXPORT QString system();
COR_EXPORT QString systemDefault();
COR_EXPORT QString userDefault();
COR_EXPORT unsigned int currentLCID();
COR_EXPORT unsigned int defaultLCID();
COR_EXPORT unsigned int systemLCID();
// The system's / user's default locale ID (from the process locale here); a locale that has
// no ID answers 0x1000, as the system does for a name without one.
COR_EXPORT unsigned int systemDefaultLCID();
COR_EXPORT unsigned int userDefaultLCID();
// The input language of the keyboard layout; it follows the user's locale on this platform.
COR_EXPORT unsigned int keyboardLCID();

COR_EXPORT unsigned int toLCID(const QString& name, unsigned int defaultLcid = 0);
COR_EXPORT QString toLocaleName(unsigned int lcid, const QString& defaultName = QString());
COR_EXPORT QString toNativeName(unsigned int lcid, const QString& defaultName = QString());
COR_EXPORT QChar nameSeparator();

COR_EXPORT int measurementUnit();
COR_EXPORT void setMeasurementUnit(int unit);

// Parses with the locale of `localeName` (made once and cached), or the current locale
// when null; `end` gets the first character not parsed.
COR_EXPORT double toDouble(const char* text, char** end = nullptr, const char* localeName = nullptr);
COR_EXPORT double toDouble(const wchar_t* text, wchar_t** end = nullptr,
                           const char* localeName = nullptr);

} // namespace cor::locale

namespace cor::lang {

COR_EXPORT QChar nameSeparator();
COR_EXPORT QString toName(unsigned int lcid, const QString& defaultName = QString());
COR_EXPORT unsigned int toLCID(const QString& name, unsigned int defaultLcid = 0);
COR_EXPORT QString script(unsigned int lcid, const QString& defaultScript = QString());
// Whether `lcid` is one of the Japanese, Korean and Chinese locale IDs.
COR_EXPORT bool isUseCJKScript(unsigned int lcid);

} // namespace cor::lang
