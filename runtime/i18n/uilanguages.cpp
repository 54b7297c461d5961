// The UI language order: the UI language an administrator or the installer chose, else the
// user's configured languages, narrowed to the installed packs, with their fallbacks.
#include "runtime/i18n/i18n.h"

#include <QFileInfo>
#include <QSettings>
#include <mutex>

#include "runtime/core/settingsvalue.h"
#include "runtime/core/texts.h"
#include "runtime/dirs/dirs.h"
#include "runtime/locale/locale.h"
#include "runtime/settings/settings.h"

namespace cor::i18n {

namespace {

// Builds the order of user-interface languages from a configured language number or, without one,
// from the user's language list. The candidates are narrowed to installed packs, extended with
// fallbacks and framed by the OEM and default names. uiLanguages keeps the result behind its own
// mutex, separate from the cache used by languages(), so refreshing one does not refresh the
// other.
QString configuredUiLanguage()
{
    const QString path = QString::fromLatin1(cor::texts::kCommonKeyPath) + QStringLiteral("\\Local");
    const QString name = QStringLiteral("UILanguage");
    // The user's value wins over the machine's, and the setup file is asked only when both are
    // empty.
    QString text = cor::settings::queryString(QSettings::UserScope, path, name);
    if (text.isEmpty())
        text = cor::settings::queryString(QSettings::SystemScope, path, name);
    if (text.isEmpty()) {
        QSettings setup(cor::detail::iniSettingsPath(cor::dirs::app() + QStringLiteral("/cfgs/setup.cfg")),
                        QSettings::IniFormat);
        setup.setIniCodec("UTF-8");
        text = setup.value(QStringLiteral("Local/UILanguage"), 0).toString();
        // In the setup file a missing key and a stored 0 both mean that no language was chosen.
        if (text == QLatin1String("0"))
            text.clear();
    }
    return text.trimmed();
}

QStringList computeUiLanguages()
{
    QString candidates;
    const QString configured = configuredUiLanguage();
    if (!configured.isEmpty()) {
        bool ok = false;
        // Base 0 accepts decimal and hexadecimal, so "1031" and "0x407" give the same number. Text
        // that is not a number leaves the candidates empty; the user's list is not consulted then,
        // and the installed-pack fallback below decides.
        const unsigned int lcid = configured.toUInt(&ok, 0);
        if (ok)
            candidates = cor::locale::toLocaleName(lcid);
    } else {
        candidates = cor::settings::queryString(QStringLiteral("languages"));
        if (candidates.isEmpty())
            candidates = systemUiLanguages().join(QLatin1Char(';'));
        if (candidates.isEmpty())
            candidates = defautLanguage();
    }

    const QStringList installed = installedLanguages();
    QStringList kept;
    for (const QString& name : candidates.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (installed.contains(name) && !kept.contains(name))
            kept.append(name);
    if (kept.isEmpty()) {
        if (installed.contains(defautLanguage()))
            kept.append(defautLanguage());
        else if (!installed.isEmpty())
            kept.append(installed.first());
    }

    QStringList order = getFallbackLangList(kept);
    const QString oem = cor::dirs::language(oemLangName());
    // The OEM name goes in front only when its directory exists, while the default name is always
    // appended. Both are added after the narrowing, so they need not be among the installed
    // languages.
    if (!oem.isEmpty() && QFileInfo(oem).isDir())
        order.prepend(oemLangName());
    order.append(defaultLangName());
    return order;
}

} // namespace

QStringList uiLanguages(bool cached)
{
    static std::mutex lock;
    static QStringList kept;
    static bool computed = false;
    // Held during the computation as well, so callers arriving together wait for one result. The
    // mutex is not recursive: nothing called from computeUiLanguages may call back into
    // uiLanguages.
    const std::lock_guard<std::mutex> hold(lock);
    if (!cached || !computed) {
        kept = computeUiLanguages();
        computed = true;
    }
    return kept;
}

QString uiLanguage(bool cached)
{
    // Returns the first name that is neither the OEM nor the default one, or an empty string if
    // only those are present.
    for (const QString& lang : uiLanguages(cached))
        if (lang != oemLangName() && lang != defaultLangName())
            return lang;
    return QString();
}

} // namespace cor::i18n
