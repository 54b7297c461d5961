// The user-interface languages: installed packs, the user's setting, fallback chains and
// the language order the other families walk.
#include "runtime/i18n/i18n.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

#include <mutex>
#include <shared_mutex>

#include "platform/shell/shortcut.h"
#include "runtime/configs/configs.h"
#include "runtime/core/hooks.h"
#include "runtime/core/once.h"
#include "runtime/core/settingsvalue.h"
#include "runtime/core/texts.h"
#include "runtime/dirs/dirs.h"
#include "runtime/product/product.h"
#include "runtime/settings/settings.h"

namespace cor::i18n {

namespace {

// Decides which language packs can be used and in which order languages are tried. The pack scan
// fills g_installed, and the user's setting, or else the system's languages, is narrowed to those
// packs. Each remaining name is then expanded into its fallback chain, and the default name is
// added at the end. That finished list sits in LanguageCache, and the public functions differ
// mainly in which special names they drop and whether they write hyphens. The hooks installed
// during static initialisation pass the same cached list to the configuration and directory code.
Once<QStringList> g_installed;

QString langConf(const QString& dir)
{
    return dir + cor::dirs::separator() + QStringLiteral("lang.conf");
}

QVariant langConfValue(const QString& dir, const QString& key, const QVariant& defaultValue)
{
    QSettings conf(cor::detail::iniSettingsPath(langConf(dir)), QSettings::IniFormat);
    // Qt 5 does not read INI text as UTF-8 by default, so the codec has to be set before the first
    // value is read.
    conf.setIniCodec("UTF-8");
    conf.beginGroup(QStringLiteral("Language"));
    return conf.value(key, defaultValue);
}

bool japaneseDisabled()
{
    return cor::configs::getBool(QStringLiteral("Support/DisableJapanese"), AllConfigFiles | AppGroup);
}

QStringList computeInstalled()
{
    QStringList out;
    const QString online = cor::dirs::onlineLanguageMui();
    for (const QString& root : cor::dirs::mui()) {
        std::vector<std::pair<QString, QString>> packs; // (name, directory)
        const QDir dir(root);
        // Below the online root a pack may also be a shortcut, so files are listed as well as
        // directories. Qt counts .lnk files as system entries on Windows, hence QDir::System.
        if (!online.isEmpty() && root.startsWith(online, Qt::CaseInsensitive)) {
            for (const QFileInfo& e : dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot
                                                        | QDir::System)) {
                std::string target;
                if (e.fileName().endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive)
                    && shell::resolveShortcut(e.filePath().toStdString(), target)) {
                    const QString t = QString::fromStdString(target);
                    // The pack is named after the target, not the shortcut: "German.lnk" pointing
                    // to "/packs/de_DE" is listed as de_DE.
                    packs.emplace_back(QFileInfo(t).fileName(), t);
                } else {
                    // Plain files and unresolved shortcuts also land here; they drop out below
                    // because no lang.conf exists beneath them.
                    packs.emplace_back(e.fileName(), e.filePath());
                }
            }
        } else {
            for (const QFileInfo& e : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                packs.emplace_back(e.fileName(), e.filePath());
        }
        for (const auto& pack : packs) {
            const QString& name = pack.first;
            // The first usable pack of a name wins, so the order of the roots matters. A name
            // enters `out` only after passing every test, so a pack rejected in one root can still
            // be taken from a later one.
            if (name.isEmpty() || out.contains(name) || !QFileInfo::exists(langConf(pack.second)))
                continue;
            // A pack whose lang.conf lacks this key counts as usable.
            if (!langConfValue(pack.second, QStringLiteral("CanBeUsedAsDisplayLanguage"), true).toBool())
                continue;
            if (name.compare(QLatin1String("ja_JP"), Qt::CaseInsensitive) == 0 && japaneseDisabled())
                continue;
            out.append(name);
        }
    }
    return out;
}

// Follows one language to its fallbacks and adds the names not yet in `out`. The pack's FallBack
// entry is preferred; without one the last underscore part is cut off. With no entries, zh_Hant_TW
// gives zh_Hant_TW, zh_Hant, zh. Names are added even when no pack directory exists for them.
void appendChain(const QString& lang, QStringList& out)
{
    QStringList chain;
    QString cur = lang;
    while (!cur.isEmpty() && !chain.contains(cur)) {
        chain.append(cur);
        QString fallback;
        const QString dir = cor::dirs::language(cur);
        if (!dir.isEmpty())
            fallback = langConfValue(dir, QStringLiteral("FallBack"), QString()).toString().trimmed();
        // A FallBack that points back into the chain is ignored here, so two packs naming each
        // other cannot loop for ever.
        if (!fallback.isEmpty() && !chain.contains(fallback)) {
            cur = fallback;
        } else if (cur.contains(QLatin1Char('_'))) {
            cur = cur.left(cur.lastIndexOf(QLatin1Char('_')));
        } else {
            // At this point the fallback is either empty or already in the chain, and both end the
            // loop.
            cur = fallback;
        }
    }
    // A name shared by several chains keeps its first place: de_AT then de_DE gives de_AT, de,
    // de_DE.
    for (const QString& name : chain)
        if (!out.contains(name))
            out.append(name);
}

// The underscore list of languages(); kept after the first computation, replaced when a
// caller asks for a fresh one.
struct LanguageCache {
    std::shared_mutex lock;
    bool have = false;
    QStringList list;
};

LanguageCache& languageCache()
{
    static LanguageCache cache;
    return cache;
}

QStringList underscoreLanguages(bool cached)
{
    LanguageCache& c = languageCache();
    // The shared lock is released before the list is computed, so several first callers may each
    // compute it and the last one stored stays. Passing false skips the cached list and replaces
    // it for later callers too.
    if (cached) {
        std::shared_lock<std::shared_mutex> read(c.lock);
        if (c.have)
            return c.list;
    }
    QStringList list = userSettingLanguages();
    list.append(defaultLangName());
    std::unique_lock<std::shared_mutex> write(c.lock);
    c.list = list;
    c.have = true;
    return list;
}

} // namespace

QStringList installedLanguages()
{
    return onceValue(g_installed, computeInstalled);
}

QStringList systemUiLanguages()
{
    QStringList out;
    for (QString name : QLocale().uiLanguages()) {
        // Qt returns names such as "de-DE", while packs are compared in the form "de_DE".
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (!out.contains(name))
            out.append(name);
    }
    if (out.isEmpty())
        out.append(QLocale::system().name());
    return out;
}

QStringList getFallbackLangList(const QStringList& list)
{
    QStringList out;
    for (const QString& lang : list)
        appendChain(lang, out);
    // The last-resort language is added only for overseas versions, and only after all the chains.
    const QString last = defautLanguage();
    if (cor::product::isOverseasVersion() && !out.contains(last))
        out.append(last);
    return out;
}

QStringList userSettingLanguages()
{
    QString text = cor::settings::queryString(QStringLiteral("languages"));
    if (text.isEmpty())
        text = systemUiLanguages().join(QLatin1Char(';'));
    if (text.isEmpty())
        text = defautLanguage();
    const QStringList installed = installedLanguages();
    QStringList list;
    // Names must match an installed pack exactly, including case. Empty parts from stray
    // semicolons drop out here, because the scan never lists an empty name.
    for (const QString& name : text.split(QLatin1Char(';')))
        if (installed.contains(name) && !list.contains(name))
            list.append(name);
    // When no wanted language is installed, the last-resort language is used if present, else the
    // first pack found. With no packs at all the list stays empty.
    if (list.isEmpty()) {
        if (installed.contains(defautLanguage()))
            list.append(defautLanguage());
        else if (!installed.isEmpty())
            list.append(installed.first());
    }
    // One Japanese entry replaces the whole list, not just itself.
    if (japaneseDisabled() && list.contains(QLatin1String("ja_JP"), Qt::CaseInsensitive))
        list = QStringList{defautLanguage()};
    return getFallbackLangList(list);
}

QString userSettingLanguage()
{
    const QStringList list = userSettingLanguages();
    return list.isEmpty() ? QString() : list.first();
}

QStringList languages(LangFormat format, bool cached)
{
    QStringList list = underscoreLanguages(cached);
    if (format == HyphenName) {
        // Removed before the renaming, while the name still has the spelling it is compared with.
        // The OEM name is not removed here.
        list.removeAll(defaultLangName());
        for (QString& name : list)
            name.replace(QLatin1Char('_'), QLatin1Char('-'));
    }
    return list;
}

QString language(LangFormat format, bool cached)
{
    for (const QString& name : underscoreLanguages(cached)) {
        // These two names stand for special packs rather than languages a user could have chosen,
        // so the first name after them is returned.
        if (name == oemLangName() || name == defaultLangName())
            continue;
        if (format == HyphenName)
            return QString(name).replace(QLatin1Char('_'), QLatin1Char('-'));
        return name;
    }
    return QString();
}

QStringList userLanguages(bool cached)
{
    QStringList list = underscoreLanguages(cached);
    list.removeAll(oemLangName());
    list.removeAll(defaultLangName());
    return list;
}

namespace {

// The product configuration tries a name's language keys in this order; the product
// switches and the directories ask for the user interface language.
const bool g_languageHooks = (cor::detail::installLanguageHooks({[] { return userLanguages(true); },
                                                                  [] { return language(UnderscoreName, true); }}),
                              true);

} // namespace

QString defaultLangName()
{
    return QLatin1String(texts::kDefaultLangName);
}

QString oemLangName()
{
    return QLatin1String(texts::kOemLangName);
}

QString defautLanguage()
{
    return QLatin1String(texts::kLastResortLanguage);
}

} // namespace cor::i18n
