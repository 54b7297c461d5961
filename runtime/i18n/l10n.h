// cor::l10n: localisation settings of the language packs ("l10n/<application>.cfg", then
// "l10n/common.cfg", group "L10N") and hot-key letters ("config/hotkeylettermap.cfg").
// The settings objects are kept per language and application; meant for the user-interface
// thread.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include "runtime/core/cor_export.h"

namespace cor::l10n {

// The application's file first (cor::appName() when `app` is empty), then the common file.
COR_EXPORT QVariant getValue(const QString& key, const QString& lang = QString(),
                             const QString& app = QString());
COR_EXPORT QString getString(const QString& key, const QString& lang = QString(),
                             const QString& app = QString());
COR_EXPORT int getInt(const QString& key, const QString& lang = QString(),
                      const QString& app = QString());
COR_EXPORT unsigned int getUInt(const QString& key, const QString& lang = QString(),
                                const QString& app = QString());
// "TRUE" or "ON" among the "|"-separated words (any case); anything else is false.
COR_EXPORT bool getBool(const QString& key, const QString& lang = QString(),
                        const QString& app = QString());
COR_EXPORT QVariantList getArray(const QString& key, const QString& lang = QString(),
                                 const QString& app = QString());
// The words of a getBool text: true when "TRUE" or "ON" is among them.
COR_EXPORT bool parseBool(const QString& text);

// Each character replaced by its hot-key letter (itself when the map has none).
COR_EXPORT QString translateHotKey(const QString& text);
// Each one-character part between "+" through translateHotKey ("Ctrl+S": only the S).
COR_EXPORT QString translateShortcut(const QString& text);

// Empties the settings caches and releases the hot-key map (cor::clear).
COR_EXPORT void clear();

} // namespace cor::l10n
