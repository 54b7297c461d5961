// cor::l10n: localisation settings through kept KMuiSettings objects, and hot-key letters.
#include "runtime/i18n/l10n.h"

#include <QHash>
#include <QSettings>
#include <QStringList>
#include <memory>

#include "runtime/core/cor.h"
#include "runtime/core/hooks.h"
#include "runtime/core/settingsvalue.h"
#include "runtime/i18n/i18n.h"
#include "runtime/i18n/kmuisettings.h"
#include "runtime/perf/perfproxy.h"

namespace cor::l10n {

namespace {

// Looks up localised settings by key and maps hot-key letters. getValue() asks the application's
// file and then the common one, and the typed getters convert its answer; getArray() follows the
// same order for lists. The KMuiSettings objects and the letter map are created on first use and
// kept in one shared State until clear() drops them. A static initialiser registers clear() and
// the measurement-unit text with the core hooks.
const QString kGroup = QStringLiteral("L10N");

struct State {
    QHash<QString, std::shared_ptr<KMuiSettings>> appSettings;    // lang + "|" + app
    QHash<QString, std::shared_ptr<KMuiSettings>> commonSettings; // lang
    // Null means not loaded yet; an empty map means loaded without entries, so a missing file is
    // not looked for again until clear().
    std::unique_ptr<QHash<QChar, QString>> hotKeys;
};

State& state()
{
    static State s;
    return s;
}

KMuiSettings& appFile(const QString& lang, const QString& app)
{
    // An empty `app` is resolved before the key is built, so it shares the entry of the
    // application's own name: language zh_CN and name "demo" give the key "zh_CN|demo" and the
    // file l10n/demo.cfg.
    const QString name = app.isEmpty() ? cor::appName() : app;
    auto& slot = state().appSettings[lang + QLatin1Char('|') + name];
    if (!slot)
        slot = std::make_shared<KMuiSettings>(QStringLiteral("l10n/") + name + QStringLiteral(".cfg"),
                                              kGroup, nullptr, lang);
    return *slot;
}

KMuiSettings& commonFile(const QString& lang)
{
    auto& slot = state().commonSettings[lang];
    if (!slot)
        slot = std::make_shared<KMuiSettings>(QStringLiteral("l10n/common.cfg"), kGroup, nullptr, lang);
    return *slot;
}

const QHash<QChar, QString>& hotKeyMap()
{
    State& s = state();
    if (!s.hotKeys) {
        s.hotKeys = std::make_unique<QHash<QChar, QString>>();
        const QString path = cor::i18n::getFilePath(QStringLiteral("config/hotkeylettermap.cfg"));
        if (!path.isEmpty()) {
            QSettings file(cor::detail::iniSettingsPath(path), QSettings::IniFormat);
            // Has to be set before the first read, since Qt 5 otherwise takes unescaped INI text
            // as Latin-1.
            file.setIniCodec("utf-8");
            file.beginGroup(QStringLiteral("HotKeyLetterMap"));
            for (const QString& key : file.childKeys()) {
                const QString value = file.value(key).toString();
                if (key.size() == 1 && !value.isEmpty())
                    s.hotKeys->insert(key[0], value);
            }
        }
    }
    return *s.hotKeys;
}

const bool g_clearHook = [] {
    cor::detail::registerClearHook(cor::detail::ClearL10n, &clear);
    // The locale objects' default measurement unit is a localised text.
    cor::detail::installMeasurementUnitHook([] { return cor::l10n::getString(QStringLiteral("DEFAULT_MEASUREMENTUNIT")); });
    return true;
}();

} // namespace

QVariant getValue(const QString& key, const QString& lang, const QString& app)
{
    // The application file is tried in all its language packs first, so its value from a fallback
    // language wins over a common value in the preferred one.
    const QVariant v = appFile(lang, app).value(key);
    if (!v.isNull())
        return v;
    return commonFile(lang).value(key);
}

QString getString(const QString& key, const QString& lang, const QString& app)
{
    return getValue(key, lang, app).toString();
}

int getInt(const QString& key, const QString& lang, const QString& app)
{
    // A missing key or text that is no number gives 0, the same as a stored 0.
    return getValue(key, lang, app).toInt();
}

unsigned int getUInt(const QString& key, const QString& lang, const QString& app)
{
    return getValue(key, lang, app).toUInt();
}

bool parseBool(const QString& text)
{
    bool on = false;
    // One matching word is enough, in any position: "false|On" is true, while "1" and "yes" are
    // false.
    for (const QString& part : text.trimmed().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString word = part.trimmed().toUpper();
        if (word == QLatin1String("TRUE") || word == QLatin1String("ON"))
            on = true;
    }
    return on;
}

bool getBool(const QString& key, const QString& lang, const QString& app)
{
    const QVariant v = getValue(key, lang, app);
    // A value with commas reads as a list in the INI format; its text is the joined list.
    const QString text = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(','))
                                                          : v.toString();
    // "on,off" arrives here as one word, because parseBool() splits at "|" only, and so reads as
    // false.
    return parseBool(text);
}

QVariantList getArray(const QString& key, const QString& lang, const QString& app)
{
    const QVariantList list = appFile(lang, app).values(key);
    // An empty list counts as absent, so an application file cannot blank out a common list.
    if (!list.isEmpty())
        return list;
    return commonFile(lang).values(key);
}

QString translateHotKey(const QString& text)
{
    COR_PERF_SCOPE("cor::l10n::translateHotKey");
    const QHash<QChar, QString>& map = hotKeyMap();
    if (map.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto it = map.constFind(c);
        // Letters match by exact case, and one letter may be replaced by several characters.
        out += it == map.constEnd() ? QString(c) : *it;
    }
    return out;
}

QString translateShortcut(const QString& text)
{
    // Only one-character parts are mapped: in "Ctrl+S" just the "S". Keeping empty parts lets
    // "Ctrl++" split into "Ctrl" and two empty texts and be joined back unchanged.
    QStringList parts = text.split(QLatin1Char('+'), Qt::KeepEmptyParts);
    for (QString& part : parts)
        if (part.size() == 1)
            part = translateHotKey(part);
    return parts.join(QLatin1Char('+'));
}

void clear()
{
    // References obtained from appFile(), commonFile() or hotKeyMap() must not be used after this;
    // the next lookup builds new objects.
    State& s = state();
    s.appSettings.clear();
    s.commonSettings.clear();
    s.hotKeys.reset();
}

} // namespace cor::l10n
