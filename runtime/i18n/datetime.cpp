// Localised date and time texts in the user's default locale (Qt's formats for it stand in
// for the system's), with fixed patterns for an Arabic user locale or one Qt cannot format.
#include "runtime/i18n/i18n.h"

#include <QDateTime>
#include <QLocale>

#include "runtime/locale/locale.h"

namespace cor::i18n {

namespace {

constexpr unsigned int kArabicPrimaryLanguage = 0x01;

// Removes the fields `drop` (a set of pattern letters) outside quotes, with the spaces they
// leave, from a Qt date/time pattern.
QString withoutFields(const QString& pattern, const QString& drop)
{
    QString out;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && drop.contains(c))
            continue;
        out.append(c);
    }
    return out.simplified();
}

struct YearMonthRow {
    const char* name;    // locale table name
    const char* pattern; // Qt letters; "LLLL" is the stand-alone month name
};

// The locales whose year-month form is not "MMMM yyyy" (2023年11月, listopad 2023), from
// ICU by tools/locale-table.
constexpr YearMonthRow kYearMonth[] = {
#include "runtime/i18n/yearmonth_data.inc"
};

// The locale's own year-month text, "MMMM yyyy" where it has none.
QString yearMonth(const QLocale& loc, const QString& name, const QDate& date)
{
    const QByteArray key = name.toLatin1();
    QString pattern = QStringLiteral("MMMM yyyy");
    for (const YearMonthRow& row : kYearMonth) {
        if (key == row.name) {
            pattern = QString::fromUtf8(row.pattern);
            break;
        }
    }
    // Qt's patterns have no stand-alone month: it goes in as quoted text.
    QString out;
    bool quoted = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && pattern.midRef(i, 4) == QLatin1String("LLLL")) {
            QString month = loc.standaloneMonthName(date.month(), QLocale::LongFormat);
            month.replace(QLatin1Char('\''), QStringLiteral("''"));
            out += QLatin1Char('\'') + month + QLatin1Char('\'');
            i += 3;
            continue;
        }
        out += c;
    }
    return loc.toString(date, out);
}

QString systemFormat(const QLocale& loc, const QString& name, const QDateTime& dt, int format)
{
    const QString timeNoTimeZone = withoutFields(loc.timeFormat(QLocale::LongFormat), QStringLiteral("tT"));
    switch (format) {
    case ShortDateTime:
        return loc.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               loc.toString(dt.time(), QLocale::ShortFormat);
    case LongDate:
        return loc.toString(dt.date(), QLocale::LongFormat);
    case ShortDate:
        return loc.toString(dt.date(), QLocale::ShortFormat);
    case ShortTime:
        return loc.toString(dt.time(), QLocale::ShortFormat);
    case LongTime:
        return loc.toString(dt.time(), timeNoTimeZone);
    case YearMonth:
        return yearMonth(loc, name, dt.date());
    case Time24: {
        // Without the AM/PM marker Qt's "h" counts 0-23.
        QString pattern = withoutFields(timeNoTimeZone, QStringLiteral("aApP"));
        return loc.toString(dt.time(), pattern);
    }
    default:
        return QString();
    }
}

QString fallbackFormat(const QDateTime& dt, int format)
{
    const QLocale c = QLocale::c();
    switch (format) {
    case ShortDateTime:
        return c.toString(dt, QStringLiteral("M/d/yyyy")) + QLatin1Char(' ') +
               c.toString(dt, QStringLiteral("hh:mm"));
    case LongDate:
        return c.toString(dt, QStringLiteral("dddd, MMMM d, yyyy"));
    case ShortDate:
        return c.toString(dt, QStringLiteral("M/d/yyyy"));
    case ShortTime:
        return c.toString(dt, QStringLiteral("hh:mm"));
    case LongTime:
    case Time24:
        return c.toString(dt, QStringLiteral("hh:mm:ss"));
    case YearMonth:
        return c.toString(dt, QStringLiteral("MMMM yyyy"));
    default:
        return QString();
    }
}

} // namespace

QString getDateTimeString(const QDateTime& dateTime, int format)
{
    if (format < ShortDateTime || format > Time24)
        return QString();
    const unsigned int lcid = cor::locale::userDefaultLCID();
    const QString name = cor::locale::toLocaleName(lcid);
    const QLocale loc(name);
    if ((lcid & 0x3FFu) == kArabicPrimaryLanguage || name.isEmpty() || loc == QLocale::c() ||
        !dateTime.isValid())
        return fallbackFormat(dateTime, format);
    return systemFormat(loc, name, dateTime, format);
}

QString getDateTimeString(qint64 secondsSince1970, int format)
{
    return getDateTimeString(QDateTime::fromSecsSinceEpoch(secondsSince1970), format);
}

} // namespace cor::i18n
