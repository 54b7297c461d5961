// cor::info: the product version of setup.cfg and the per-user installation switch.
#include "runtime/product/info.h"

#include <QSettings>

#include <memory>
#include <mutex>

#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/dirs/dirs.h"

namespace cor::info {

namespace {

// setup.cfg, opened on first use; its settings object is serialised.
struct SetupConfig {
    std::mutex lock;
    QSettings settings;
    explicit SetupConfig(const QString& path) : settings(path, QSettings::IniFormat) {}
};

Once<SetupConfig> g_setup;
Once<QString> g_version;

} // namespace

QVariant setupConfig(const QString& key)
{
    SetupConfig* cfg = g_setup.get([] {
        const QChar sep = cor::dirs::separator();
        return new SetupConfig(cor::dirs::office() + sep + QLatin1String(texts::kConfigsFolder) + sep
                               + QStringLiteral("setup.cfg"));
    });
    std::lock_guard<std::mutex> lock(cfg->lock);
    return cfg->settings.value(key);
}

QString version()
{
    return onceValue(g_version, [] {
        QStringList parts;
        for (const char* key : {"Version/MajorVersion", "Version/FirstVersion",
                                "Version/SecondVersion", "Version/Version"})
            parts.append(setupConfig(QLatin1String(key)).toString());
        return parts.join(QLatin1Char('.'));
    });
}

bool isInstallPerUser()
{
    QSettings install(cor::dirs::utility() + cor::dirs::separator() + QStringLiteral("install.ini"),
                      QSettings::IniFormat);
    return install.value(QStringLiteral("update/InstallPerUser"), false).toBool();
}

} // namespace cor::info
