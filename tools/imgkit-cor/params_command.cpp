// imgkit-cor params and abtest: the online parameters and A/B test plans as the library
// reads them.
//   params get NAME   cor::onlineparams::getParam: the entry as compact JSON; exit 1 when
//                     there is none
//   abtest plan NAME  cor::abtest::getPlan: the plan text (an empty line for a test the
//                     file lacks)
#include "tools/imgkit-cor/command.h"

#include "runtime/onlineparams/abtest.h"
#include "runtime/onlineparams/onlineparams.h"

namespace corcli {

int runParams(const QStringList& args)
{
    if (args.size() != 2 || args[0] != QLatin1String("get"))
        return fail(QStringLiteral("usage: params get NAME"));
    QString entry;
    if (!cor::onlineparams::getParam(args[1], entry))
        return 1;
    printLine(entry);
    return 0;
}

int runAbtest(const QStringList& args)
{
    if (args.size() != 2 || args[0] != QLatin1String("plan"))
        return fail(QStringLiteral("usage: abtest plan NAME"));
    QVariant plan;
    cor::abtest::getPlan(args[1], plan);
    printLine(plan.toString());
    return 0;
}

} // namespace corcli
