// imgkit-cor settings: registry values as cor::settings reads them.
//   settings get (--user|--machine) PATH NAME    cor::settings::queryValue
//   settings common (--user|--machine) NAME      cor::settings::queryCommonRegValue
// The value is printed (a list one element a line); absent or unreadable: exit 1.
#include "tools/imgkit-cor/command.h"

#include "runtime/settings/settings.h"

namespace corcli {

namespace {

bool scopeOf(const QString& word, QSettings::Scope* scope)
{
    if (word == QLatin1String("--user"))
        *scope = QSettings::UserScope;
    else if (word == QLatin1String("--machine"))
        *scope = QSettings::SystemScope;
    else
        return false;
    return true;
}

int show(const QVariant& value)
{
    if (!value.isValid())
        return 1;
    printValue(value);
    return 0;
}

} // namespace

int runSettings(const QStringList& args)
{
    QSettings::Scope scope = QSettings::UserScope;
    if (args.size() == 4 && args[0] == QLatin1String("get") && scopeOf(args[1], &scope))
        return show(cor::settings::queryValue(scope, args[2], args[3]));
    if (args.size() == 3 && args[0] == QLatin1String("common") && scopeOf(args[1], &scope))
        return show(cor::settings::queryCommonRegValue(scope, args[2]));
    return fail(QStringLiteral("usage: settings get (--user|--machine) PATH NAME | "
                               "settings common (--user|--machine) NAME"));
}

} // namespace corcli
