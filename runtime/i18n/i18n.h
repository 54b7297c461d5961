// cor::i18n: which user-interface languages the suite uses and in which order. Language
// packs are directories named after a language (zh_CN) below the MUI roots of cor::dirs,
// each with a "lang.conf" (group "Language": CanBeUsedAsDisplayLanguage, FallBack).
#pragma once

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

} // namespace cor::i18n
