// imgkit-cor locale, lang and date: the locale table, the language orders and date texts as
// the runtime library answers them.
//   locale lcid NAME         cor::locale::toLCID: the locale ID; not in the table: exit 1
//   locale name ID           cor::lang::toName: the name (zh-CN); not in the table: exit 1
//   lang installed|ui|user   the installed languages, the UI language order, the user-setting
//                            language order, one a line
//   date SECONDS FORMAT      cor::i18n::getDateTimeString; FORMAT by name (ShortDateTime, ...)
#include "tools/imgkit-cor/command.h"

#include "runtime/i18n/i18n.h"
#include "runtime/locale/locale.h"

namespace corcli {

namespace {

const char* const kFormats[] = {"ShortDateTime", "LongDate", "ShortDate", "ShortTime",
                                "LongTime",      "YearMonth", "Time24"};

void printList(const QStringList& list)
{
    for (const QString& item : list)
        printLine(item);
}

} // namespace

int runLocale(const QStringList& args)
{
    if (args.size() == 2 && args[0] == QLatin1String("lcid")) {
        constexpr unsigned int kNone = 0xFFFFFFFFu;
        const unsigned int lcid = cor::locale::toLCID(args[1], kNone);
        if (lcid == kNone)
            return 1;
        printLine(QString::number(lcid));
        return 0;
    }
    if (args.size() == 2 && args[0] == QLatin1String("name")) {
        bool ok = false;
        const unsigned int lcid = args[1].toUInt(&ok, 0);
        if (!ok)
            return fail(QStringLiteral("not a locale ID: %1").arg(args[1]));
        const QString name = cor::lang::toName(lcid);
        if (name.isEmpty())
            return 1;
        printLine(name);
        return 0;
    }
    return fail(QStringLiteral("usage: locale lcid NAME | locale name ID"));
}

int runLang(const QStringList& args)
{
    if (args.size() == 1 && args[0] == QLatin1String("installed"))
        printList(cor::i18n::installedLanguages());
    else if (args.size() == 1 && args[0] == QLatin1String("ui"))
        printList(cor::i18n::uiLanguages());
    else if (args.size() == 1 && args[0] == QLatin1String("user"))
        printList(cor::i18n::userSettingLanguages());
    else
        return fail(QStringLiteral("usage: lang installed|ui|user"));
    return 0;
}

int runDate(const QStringList& args)
{
    if (args.size() != 2)
        return fail(QStringLiteral("usage: date SECONDS FORMAT"));
    bool ok = false;
    const qint64 seconds = args[0].toLongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("not a number of seconds: %1").arg(args[0]));
    for (int format = 0; format < int(sizeof kFormats / sizeof kFormats[0]); ++format) {
        if (args[1] == QLatin1String(kFormats[format])) {
            printLine(cor::i18n::getDateTimeString(seconds, format));
            return 0;
        }
    }
    return fail(QStringLiteral("unknown format %1 (ShortDateTime, LongDate, ShortDate, ShortTime, "
                               "LongTime, YearMonth, Time24)")
                    .arg(args[1]));
}

} // namespace corcli
