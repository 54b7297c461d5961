// cor::settings: product settings, registry paths in both scopes and the common key.
#include "runtime/settings/settings.h"

#include "runtime/core/cor.h"
#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/settings/nativesettings.h"
#include "runtime/settings/rawregistry.h"

namespace cor::settings {

namespace {

// Serves product settings, values at any registry path and values of the common key. Product reads
// ask the application's group first and the product key second, through two shared settings
// objects, while a fresh read builds its own. Path and common-key reads take the native answer
// only when it has text, then try the raw read, then the caller's default.
Once<KNativeSettings> g_common;
Once<KNativeSettings> g_app;

KNativeSettings& commonSettings()
{
    return *g_common.get([] { return new KNativeSettings(cor::organization(), cor::productName()); });
}

// Null while no application name is set.
KNativeSettings* appSettings()
{
    return g_app.get([]() -> KNativeSettings* {
        if (cor::appName().isEmpty())
            return nullptr;
        auto* s = new KNativeSettings(cor::organization(), cor::productName());
        // The group is entered before the object is shared, because KNativeSettings may be used
        // from several threads only once its groups are set.
        s->beginGroup(cor::appName());
        return s;
    });
}

QString hivePrefix(QSettings::Scope scope)
{
    return QLatin1String(scope == QSettings::SystemScope ? texts::kMachineHive : texts::kUserHive);
}

QVariant productValue(const QString& key)
{
    if (KNativeSettings* app = appSettings()) {
        const QVariant v = app->value(key);
        // The test is for null, not for empty text: a non-null empty string in the application's
        // group still hides the product key's value.
        if (!v.isNull())
            return v;
    }
    return commonSettings().value(key);
}

} // namespace

QString queryString(const QString& key, const QString& defaultValue, bool fresh)
{
    if (!fresh) {
        const QVariant v = productValue(key);
        return v.isNull() ? defaultValue : v.toString();
    }
    KNativeSettings app(cor::organization(), cor::productName());
    if (app.group().isEmpty())
        app.beginGroup(cor::appName());
    QVariant v = app.value(key);
    // The product key needs an object of its own, since `app` stands inside the application's
    // group.
    if (v.isNull()) {
        KNativeSettings product(cor::organization(), cor::productName());
        v = product.value(key);
    }
    return v.isNull() ? defaultValue : v.toString();
}

QStringList queryStringList(const QString& key)
{
    return productValue(key).toStringList();
}

void setValue(const QString& key, const QString& value, bool common)
{
    if (common)
        commonSettings().setValue(key, value);
    else if (KNativeSettings* app = appSettings())
        app->setValue(key, value);
}

void setValue(const QString& key, const QStringList& value, bool common)
{
    if (common)
        commonSettings().setValue(key, value);
    else if (KNativeSettings* app = appSettings())
        app->setValue(key, value);
}

QVariant queryValue(QSettings::Scope scope, const QString& path, const QString& name,
                    const QVariant& defaultValue)
{
    KNativeSettings native(hivePrefix(scope) + path);
    const QVariant v = native.value(name);
    // A list of several items has no string form in Qt 5, so it goes on to the raw read. That
    // finds the value but answers an invalid variant, and the caller's default is then not used.
    if (v.isValid() && !v.toString().isEmpty())
        return v;
    QVariant raw;
    if (detail::rawRegistryRead(scope == QSettings::SystemScope, path, name, &raw))
        return raw;
    return defaultValue;
}

QString queryString(QSettings::Scope scope, const QString& path, const QString& name,
                    const QString& defaultValue)
{
    return queryValue(scope, path, name, defaultValue).toString();
}

void setValue(QSettings::Scope scope, const QString& path, const QString& name, const QVariant& value)
{
    KNativeSettings native(hivePrefix(scope) + path);
    native.setValue(name, value);
}

QVariant queryCommonRegValue(QSettings::Scope scope, const QString& name, const QVariant& defaultValue)
{
    // Fallbacks stay on here, so in user scope the machine hive is tried as well; the raw read
    // further down looks in the one hive of `scope`.
    KNativeSettings native(QLatin1String(texts::kCompany), QLatin1String(texts::kOfficeApp), scope);
    native.beginGroup(QLatin1String(texts::kCommonGroup));
    const QVariant v = native.value(name);
    if (v.isValid() && !v.toString().isEmpty())
        return v;
    QVariant raw;
    if (detail::rawRegistryRead(scope == QSettings::SystemScope,
                                QLatin1String(texts::kCommonKeyPath), name, &raw))
        return raw;
    return defaultValue;
}

} // namespace cor::settings
