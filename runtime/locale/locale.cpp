// cor::locale: the process's locale state and the lookups over the locale table.
#include "runtime/locale/locale.h"

#include <QHash>
#include <QLocale>
#include <QVector>

#include "platform/system/locale.h"
#include "runtime/core/cor.h"
#include "runtime/locale/locale_table.h"

namespace cor::locale {

namespace {

// A locale name without an ID (LOCALE_CUSTOM_UNSPECIFIED).
constexpr unsigned int kNoLcid = 0x1000;

// The owned list alone holds ownership: current, c and the byName values are plain pointers, and
// current may point at an object the caller still owns.
struct State {
    bool inited = false;
    KLocale* current = nullptr;
    KLocale* c = nullptr;
    QString names[KLocaleCategory::Count];
    QVector<KLocale*> owned;
    QHash<QString, KLocale*> byName; // the toDouble cache
};

// Built on the first call, so code that runs during static initialisation can use it whatever the
// order of the source files.
State& state()
{
    static State s;
    return s;
}

// An environment name with no table row becomes 0x1000, so callers get a non-zero ID even then.
unsigned int lcidOfEnvironmentName(const std::string& windowsName)
{
    const QString name = QString::fromStdString(sys::toUnderscoreName(windowsName));
    return toLCID(name, kNoLcid);
}

// The flag's value is of no interest; its initialiser registers clear() while the program loads.
const bool g_clearHook = [] {
    cor::detail::registerClearHook(cor::detail::ClearLocale, &clear);
    return true;
}();

} // namespace

bool init()
{
    State& s = state();
    if (s.inited)
        return true;
    // Set before any locale is made, so that a nested init() would return at once instead of
    // starting over.
    s.inited = true;
    s.current = createLocale(toLocaleName(userDefaultLCID()));
    // A rejected first object is not deleted here; it stays in owned until clear().
    if (!s.current->isValid())
        s.current = createLocale(defaultLocale());
    s.c = createLocale(QStringLiteral("C"));
    s.byName.insert(QStringLiteral("C"), s.c);
    for (int category = 0; category < KLocaleCategory::Count; ++category)
        s.names[category] = s.current->getLocale(category);
    return true;
}

void clear()
{
    State& s = state();
    if (!s.inited)
        return;
    qDeleteAll(s.owned);
    s.owned.clear();
    // Nothing may keep pointing at what was just deleted.
    s.byName.clear();
    s.current = nullptr;
    s.c = nullptr;
    s.inited = false;
}

// Does not call init(), which itself calls this. Equal names are not shared: each call adds
// another object that lives until clear().
KLocale* createLocale(const QString& name)
{
    auto* locale = new KLocaleWin(name);
    state().owned.append(locale);
    return locale;
}

// Null after setCurrent(nullptr), which is why the callers below test the result.
KLocale* current()
{
    init();
    return state().current;
}

bool setCurrent(KLocale* locale)
{
    // Must come before the assignment: a first init() running later would replace the caller's
    // locale with the user's default.
    init();
    state().current = locale;
    return true;
}

KLocale* C()
{
    init();
    return state().c;
}

KLocale* IO() { return C(); }

// Asks the current object, while getLocale() reads the recorded names; the two can differ after
// setLocale() or setCurrent().
QString currentLocale()
{
    KLocale* l = current();
    return l ? l->getLocale(KLocaleCategory::All) : QString();
}

QString getLocale(int category)
{
    if (category < 0 || category >= KLocaleCategory::Count)
        return QString();
    init();
    return state().names[category];
}

// All is a slot of its own here: recording a name for it leaves the other five categories as they
// were.
bool setLocale(int category, const QString& name)
{
    if (category < 0 || category >= KLocaleCategory::Count || !isValidLocale(name))
        return false;
    init();
    QString& recorded = state().names[category];
    // A name differing only in case keeps the recorded spelling: with "de_DE" stored, "DE_de"
    // changes nothing and still returns true.
    if (recorded.compare(name, Qt::CaseInsensitive) != 0)
        recorded = name;
    return true;
}

bool setLocale(int category, unsigned int lcid)
{
    const QString name = toLocaleName(lcid);
    if (name.isEmpty())
        return false;
    return setLocale(category, name);
}

bool isValidLocale(const QString& name)
{
    if (name == QLatin1String("C"))
        return true;
    if (name.isEmpty() || name.size() > 64)
        return false;
    // QLocale falls back to its C locale for a name it cannot resolve, so equality with C means
    // unknown. The exact spelling "C" was accepted above.
    return QLocale(name) != QLocale::c();
}

bool isSupported(const QString& name)
{
    if (!isValidLocale(name) || !detail::rowByName(name))
        return false;
    const KLocaleStd probe(name);
    return probe.isValid();
}

QChar decimalPoint(const QString& name)
{
    const QString effective = name.isEmpty() ? getLocale(KLocaleCategory::Numeric) : name;
    if (!isValidLocale(effective))
        return QChar(0);
    // Comes from Qt's data, not from the locale table or a KLocale, so a separator set with
    // setDecimalPoint() does not show here.
    return QLocale(effective).decimalPoint();
}

QString defaultLocale() { return QLocale(QStringLiteral("en_US")).name(); }

QString system()
{
    // Kept for the life of the process; clear() does not reset it, so a later change of the system
    // locale goes unseen.
    static QString kept;
    if (kept.isEmpty())
        kept = QLocale::system().name();
    return kept;
}

QString systemDefault() { return toLocaleName(systemDefaultLCID()); }
QString userDefault() { return toLocaleName(userDefaultLCID()); }

unsigned int currentLCID()
{
    KLocale* l = current();
    return l ? l->getLCID(KLocaleCategory::All) : 0u;
}

unsigned int defaultLCID() { return toLCID(defaultLocale(), 0); }
unsigned int systemLCID() { return toLCID(system(), 0); }

unsigned int systemDefaultLCID() { return lcidOfEnvironmentName(sys::getSystemDefaultLocaleName()); }
unsigned int userDefaultLCID() { return lcidOfEnvironmentName(sys::getUserDefaultLocaleName()); }
// Keeps the low 16 bits, the language part of an ID: 0x10407 would give 0x0407.
unsigned int keyboardLCID() { return userDefaultLCID() & 0xFFFFu; }

// The default is returned only when no row matches; a matching row's ID is returned as it is, even
// if it is 0.
unsigned int toLCID(const QString& name, unsigned int defaultLcid)
{
    const detail::LocaleRow* row = detail::rowByName(name);
    return row ? row->id : defaultLcid;
}

QString toLocaleName(unsigned int lcid, const QString& defaultName)
{
    const detail::LocaleRow* row = detail::rowById(lcid);
    return row ? QString::fromLatin1(row->name) : defaultName;
}

QString toNativeName(unsigned int lcid, const QString& defaultName)
{
    const detail::LocaleRow* row = detail::rowById(lcid);
    return row ? QString::fromUtf8(row->nativeName) : defaultName;
}

QChar nameSeparator() { return QLatin1Char('_'); }

int measurementUnit()
{
    KLocale* l = current();
    return l ? l->measurementUnit() : int(KMeasurementUnit::Invalid);
}

void setMeasurementUnit(int unit)
{
    if (KLocale* l = current())
        l->setMeasurementUnit(unit);
}

namespace {
// A named locale is separate from the current one even when the names agree, so punctuation set on
// the current object does not affect it.
KLocale* localeFor(const char* localeName)
{
    if (!localeName)
        return current();
    init();
    State& s = state();
    const QString name = QString::fromLatin1(localeName);
    // Inserts a null entry on a miss and fills it through the reference. That reference stays
    // valid because createLocale() changes owned, not byName. Keys are case-sensitive, so "de_DE"
    // and "DE_de" get two objects.
    KLocale*& cached = s.byName[name];
    if (!cached)
        cached = createLocale(name);
    return cached;
}
} // namespace

double toDouble(const char* text, char** end, const char* localeName)
{
    KLocale* l = localeFor(localeName);
    return l ? l->toDoubleA(text, end) : 0.0;
}

double toDouble(const wchar_t* text, wchar_t** end, const char* localeName)
{
    KLocale* l = localeFor(localeName);
    return l ? l->toDoubleW(text, end) : 0.0;
}

} // namespace cor::locale

namespace cor::lang {

QChar nameSeparator() { return QLatin1Char('-'); }

QString toName(unsigned int lcid, const QString& defaultName)
{
    const cor::locale::detail::LocaleRow* row = cor::locale::detail::rowById(lcid);
    if (!row)
        return defaultName;
    QString name = QString::fromLatin1(row->name);
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    return name;
}

// Accepts either separator, since only hyphens are rewritten: "zh-CN" and "zh_CN" look up the same
// row.
unsigned int toLCID(const QString& name, unsigned int defaultLcid)
{
    QString underscored = name;
    underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
    return cor::locale::toLCID(underscored, defaultLcid);
}

QString script(unsigned int lcid, const QString& defaultScript)
{
    const cor::locale::detail::LocaleRow* row = cor::locale::detail::rowById(lcid);
    // A row with an empty script text counts as having none and yields the default.
    return (row && *row->script) ? QString::fromLatin1(row->script) : defaultScript;
}

// Compares whole IDs without consulting the table, so 1041 matches but 1041 + 65536, the same low
// word with a higher bit set, does not.
bool isUseCJKScript(unsigned int lcid)
{
    switch (lcid) {
    case 17: case 1041: case 18: case 1042: case 2066: case 30724: case 2052: case 4:
    case 31748: case 3076: case 5124: case 4100: case 1028:
        return true;
    default:
        return false;
    }
}

} // namespace cor::lang
