// The language-pack roots (mui), the folder of downloaded packs and the directory of one
// language.
#include "runtime/dirs/dirs.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <mutex>

#include "platform/shell/shortcut.h"
#include "runtime/configs/configs.h"
#include "runtime/core/once.h"
#include "runtime/core/texts.h"
#include "runtime/product/info.h"
#include "runtime/settings/nativesettings.h"

namespace cor::dirs {

namespace {

// Works out where language packs live and which directory serves a given language. mui() lists the
// roots in search order, onlineLanguageMui() supplies the versioned root of downloaded packs, and
// language() searches the roots through findLanguage() and remembers the answers. The roots are
// held in process-wide Once objects, the per-language answers in a hash behind a mutex. Asking for
// the downloaded root can also rename an older version's folder on disk.
Once<QStringList> g_mui;
Once<QString> g_onlineMui;

struct LanguageMap {
    std::mutex lock;
    QHash<QString, QString> dirs;
};

LanguageMap& languageMap()
{
    static LanguageMap map;
    return map;
}

QString computeOnlineMui()
{
    const QString current = cor::info::version();
    const bool common = !cor::info::isInstallPerUser();
    const QString muiDir = officeData(common) + separator() + QStringLiteral("mui");
    const QString path = muiDir + separator() + current;
    if (QFileInfo::exists(path))
        return path;
    // A missing folder for the running version is taken over from the recorded one: with "1.0"
    // recorded and "1.1" running, mui/1.0 is renamed to mui/1.1.
    KNativeSettings settings{QLatin1String(texts::kCompany), QLatin1String(texts::kOfficeApp)};
    const QString key = QStringLiteral("6.0/Common/onlineLanguage/version");
    const QString recorded = settings.value(key).toString();
    if (recorded == current)
        return path;
    const QString old = muiDir + separator() + recorded;
    // With an empty record `old` would be the mui directory itself, which must not be moved into
    // its own child.
    if (!recorded.isEmpty() && QFileInfo::exists(old))
        QDir().rename(old, path);
    if (QFileInfo::exists(path))
        settings.setValue(key, current);
    return path;
}

QString findLanguage(const QString& lang)
{
    // The answer when no root holds the pack: a fixed folder for OEM and default, not checked for
    // existence, and empty for other names.
    QString result;
    if (lang == QLatin1String("OEM") || lang == QLatin1String("oem"))
        result = office() + separator() + QStringLiteral("oem");
    else if (lang == QLatin1String(texts::kDefaultLangName))
        result = office() + separator() + QStringLiteral("mui") + separator() + QStringLiteral("default");
    const QString online = onlineLanguageMui();
    for (const QString& root : mui()) {
        QString candidate = root + separator() + lang;
        // Every string starts with the empty string, so without the first test an empty online
        // root would turn on link resolution for all roots.
        if (!online.isEmpty() && root.startsWith(online, Qt::CaseInsensitive)) {
            std::string target;
            if (QFileInfo::exists(candidate + QStringLiteral(".lnk"))
                && shell::resolveShortcut((candidate + QStringLiteral(".lnk")).toStdString(), target))
                candidate = QString::fromStdString(target);
        }
        if (QFileInfo::exists(candidate + separator() + QStringLiteral("lang.conf")))
            return candidate;
    }
    return result;
}

} // namespace

QStringList mui()
{
    return onceNonEmpty(g_mui, [] {
        QStringList roots;
        if (cor::configs::getBool(QStringLiteral("Support/OnlineLanguagePackages"), AllConfigFiles)) {
            const QString home = officeHome() + separator() + QStringLiteral("mui");
            if (QFileInfo::exists(home))
                roots.append(QDir::toNativeSeparators(QDir(home).absolutePath()));
            const QString online = onlineLanguageMui();
            if (QFileInfo::exists(online))
                roots.append(online);
        }
        roots.append(office() + separator() + QStringLiteral("mui"));
        return roots;
    });
}

QString onlineLanguageMui()
{
    return onceValue(g_onlineMui, computeOnlineMui);
}

QString language(const QString& lang)
{
    LanguageMap& map = languageMap();
    {
        std::lock_guard<std::mutex> lock(map.lock);
        const auto it = map.dirs.constFind(lang);
        if (it != map.dirs.constEnd())
            return it.value();
    }
    // The search runs unlocked, so two threads may both look for the same name; the later insert
    // replaces the earlier one. Empty answers are kept as well.
    const QString dir = findLanguage(lang);
    std::lock_guard<std::mutex> lock(map.lock);
    map.dirs.insert(lang, dir);
    return dir;
}

QString language(const QString& base, const QString& lang)
{
    if (!base.isEmpty())
        return QDir::cleanPath(base + separator() + lang);
    return language(lang);
}

} // namespace cor::dirs
