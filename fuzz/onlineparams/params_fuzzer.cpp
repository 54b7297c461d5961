// Fuzzes the two parameter-file readers: the first byte picks the JSON parameter list
// (parsed, then walked the way the lookups walk it, and written back as compact JSON) or
// the A/B test INI file (written to a file and read through QSettings).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

#include "runtime/onlineparams/paramsfile.h"

namespace {

void walk(const QVariantList& list)
{
    for (const QVariant& item : list) {
        const QVariantMap entry = item.toMap();
        (void)entry.value(QStringLiteral("funcName")).toString();
        for (const QVariant& e : entry.value(QStringLiteral("extras")).toList()) {
            const QVariantMap m = e.toMap();
            (void)m.value(QStringLiteral("key")).toString();
            (void)m.value(QStringLiteral("value")).toBool();
        }
        const QVariantMap ab = entry.value(QStringLiteral("abTestInfo")).toMap();
        for (const QVariant& e : ab.value(QStringLiteral("abList")).toList())
            (void)e.toMap().value(QStringLiteral("name")).toString();
        (void)QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact);
    }
}

QString scratch(const char* name)
{
    static const QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/params-fuzz-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(d);
        return d;
    }();
    return dir + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char arg0[] = "params_fuzzer";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (data[0] & 1) {
        // Qt keeps parsed INI files by name, size and time: a new name per input.
        static unsigned n = 0;
        const QString path = scratch("abtest") + QString::number(n++ % 64) + QStringLiteral(".data");
        QFile::remove(path);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(bytes);
            f.close();
            QSettings settings(path, QSettings::IniFormat);
            settings.setIniCodec("UTF-8");
            (void)cor::onlineparams::detail::readPlans(settings);
        }
        QFile::remove(path);
        return 0;
    }
    QVariantList list;
    if (cor::onlineparams::detail::parseParams(bytes, &list))
        walk(list);
    return 0;
}
