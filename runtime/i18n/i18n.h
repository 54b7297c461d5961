// cor::i18n: which user-interface languages the suite uses and in which order. Language
// packs are directories named after a language (zh_CN) below the MUI roots of cor::dirs,
// each with a "lang.conf" (group "Language": CanBeUsedAsDisplayLanguage, FallBack).
// Also: language-specific files found by walking that order (the MUI file lookup),
// identifier catalogues and localised date/time texts. Translators, cached translations and
// localisation settings have their own headers (ktranslator.h, cachedtr.h, l10n.h).
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "runtime/core/cor_export.h"

enum LangFormat { UnderscoreName = 1, HyphenName = 2 };

namespace cor::i18n {

// The names of all usable language packs of the MUI roots (computed once).
COR_EXPORT QStringList installedLanguages();
// Qt's UI languages of the default locale (underscore form); the system locale alone when
// Qt has none.
COR_EXPORT QStringList systemUiLanguages();
// The configured languages that are installed, with their fallback chains.
COR_EXPORT QStringList userSettingLanguages();
COR_EXPORT QString userSettingLanguage();
// userSettingLanguages() followed by "default"; HyphenName: "-" in place of "_" and no
// "default". Computed on the first call and kept.
COR_EXPORT QStringList languages(LangFormat format = UnderscoreName, bool cached = true);
// The first entry of languages() other than "OEM" and "default".
COR_EXPORT QString language(LangFormat format = UnderscoreName, bool cached = true);
// languages() without "OEM" and "default".
COR_EXPORT QStringList userLanguages(bool cached = true);
// The fallback chains of the list's entries, each name once; overseas builds end with en_US.
COR_EXPORT QStringList getFallbackLangList(const QStringList& list);

COR_EXPORT QString defaultLangName(); // "default"
COR_EXPORT QString oemLangName();     // "OEM"
COR_EXPORT QString defautLanguage();  // "en_US"

// The UI language order: the configured UI language (registry "UILanguage" of the common
// key's "Local" subkey, user then machine, then setup.cfg) or the user's languages, the
// installed ones with their fallbacks, "OEM" first when its pack exists, "default" last.
// Kept until called with `cached` false.
COR_EXPORT QStringList uiLanguages(bool cached = true);
// Its first entry other than "OEM" and "default"; "" when none.
COR_EXPORT QString uiLanguage(bool cached = true);

// The MUI file lookup: `file` in the language packs in the language order (languages(), or
// `lang` with its fallbacks, "OEM" first when its pack exists and "default" last). A name
// starting with ":" is a Qt resource: the one answer is "res" + the name.
COR_EXPORT QString getFilePath(const QString& file, const QString& lang = QString());
COR_EXPORT QString getMuiFile(const QString& base, const QString& file,
                              const QString& lang = QString());
// Every hit, without duplicates.
COR_EXPORT QStringList getFilePaths(const QString& file, const QString& lang = QString());
COR_EXPORT QStringList getFilePaths(const QString& base, const QString& file, const QString& lang);
COR_EXPORT QStringList getMuiFiles(const QString& base, const QString& file,
                                   const QString& lang = QString());
COR_EXPORT QString getLongFilePath(const QString& file, const QString& lang = QString());
// For every installed language, its pack's `file` when that exists.
COR_EXPORT QStringList getAllMuiFilePaths(const QString& file);
// Copies the first hit of `file` onto `destination` (truncated); false without a hit or
// when either file cannot be opened.
COR_EXPORT bool copyFileTo(const QString& file, const QString& destination);
// Qt's search path "res": ":/mui/" + each of languages() + ":".
COR_EXPORT bool initMuiResource();
// The locale ID of language() (0 when not in the locale table), computed once.
COR_EXPORT unsigned int displayLCID(bool flag = false);
// "Version/Version" of setup.cfg as a number.
COR_EXPORT unsigned int languagePacksBuildNumber();

// The text of `id` in the identifier catalogues ("config/idstr.cfg" of every pack in the
// lookup order); a null string when none has it.
COR_EXPORT QString trId(const QString& id);

enum DateTimeFormat {
    ShortDateTime = 0,
    LongDate = 1,
    ShortDate = 2,
    ShortTime = 3,
    LongTime = 4,
    YearMonth = 5,
    Time24 = 6,
};
// A date/time in the user's default locale's own formats (a fixed pattern for an Arabic
// user locale or one that cannot format); empty for an unknown format.
COR_EXPORT QString getDateTimeString(const QDateTime& dateTime, int format);
COR_EXPORT QString getDateTimeString(qint64 secondsSince1970, int format);

} // namespace cor::i18n
