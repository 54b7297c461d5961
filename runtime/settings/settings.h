// cor::settings: the suite's settings in the registry. Three ways in: the product's own
// settings tree (organisation and product of cor::init, with the application's group),
// any registry path below the user (QSettings::UserScope) or machine (SystemScope) hive,
// and the suite's common key "Software\Tavrin\Office\6.0\Common". Reads go through the
// native settings first and, where those give nothing useful, through a raw registry read
// that knows more value types (REG_MULTI_SZ and unknown types read as an invalid variant
// with a warning; such a value still counts as found).
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "runtime/core/cor_export.h"

namespace cor::settings {

// Product setting: the application's group first, then the product key; `fresh` opens new
// settings objects for this call (sees other processes' changes).
COR_EXPORT QString queryString(const QString& key, const QString& defaultValue = QString(),
                               bool fresh = false);
COR_EXPORT QStringList queryStringList(const QString& key);
// Writes a product setting: `common` through the product key, else into the application's
// group (dropped when no application name is set).
COR_EXPORT void setValue(const QString& key, const QString& value, bool common);
COR_EXPORT void setValue(const QString& key, const QStringList& value, bool common);

// A value of the key `path` below the hive of `scope`.
COR_EXPORT QVariant queryValue(QSettings::Scope scope, const QString& path, const QString& name,
                               const QVariant& defaultValue = QVariant());
COR_EXPORT QString queryString(QSettings::Scope scope, const QString& path, const QString& name,
                               const QString& defaultValue = QString());
COR_EXPORT void setValue(QSettings::Scope scope, const QString& path, const QString& name,
                         const QVariant& value);
// A value of the common key.
COR_EXPORT QVariant queryCommonRegValue(QSettings::Scope scope, const QString& name,
                                        const QVariant& defaultValue = QVariant());

} // namespace cor::settings
