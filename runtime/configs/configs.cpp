// cor::configs getters over the one product configuration reader of the process.
#include "runtime/configs/configs.h"

#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/core/office.h"

namespace cor::configs {

namespace {

// Answers configuration lookups through one shared reader, built on the first lookup from the two
// file paths under the office directory. The typed getters fetch a QVariant from getValue() and
// let Qt convert it, so a missing entry and an unconvertible one look alike to the caller.
Once<KProductConfigsReader> g_reader;
Once<QString> g_cacert;

KProductConfigsReader& reader()
{
    return *g_reader.get(
        [] { return new KProductConfigsReader(productConfigFilePath(), oemConfigFilePath()); });
}

} // namespace

QVariant getValue(const QString& key, unsigned sources)
{
    return reader().value(key, sources);
}

QString getString(const QString& key, unsigned sources)
{
    return getValue(key, sources).toString();
}

QStringList getStringList(const QString& key, unsigned sources)
{
    return getValue(key, sources).toStringList();
}

bool getBool(const QString& key, unsigned sources)
{
    // Qt reads the texts "", "0" and "false" as false and other text as true, so "no" counts as
    // true.
    return getValue(key, sources).toBool();
}

int getInt(const QString& key, unsigned sources)
{
    // Text that is not a number gives 0.
    return getValue(key, sources).toInt();
}

QVariantList getArray(const QString& key, unsigned sources)
{
    return reader().array(key, sources);
}

QString oemConfigFilePath()
{
    return cor::dirs::officeConfigs() + cor::dirs::separator() + QStringLiteral("oem.ini");
}

QString productConfigFilePath()
{
    return cor::dirs::officeConfigs() + cor::dirs::separator() + QStringLiteral("product.dat");
}

QString getCacertFilePath()
{
    // onceValue keeps the first path whatever it is, so later calls do not ask office() again.
    return onceValue(g_cacert, [] {
        const QChar sep = cor::dirs::separator();
        return cor::dirs::office() + sep + QLatin1String(texts::kConfigsFolder) + sep
            + QStringLiteral("cacert.pem");
    });
}

} // namespace cor::configs
