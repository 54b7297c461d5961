// imgkit-cor consent: usage-information consent per engine type (cor::infocollect).
//   consent get TYPE          true/false as isEnabled(TYPE) answers
//   consent set on|off TYPE   setEnabled (type 0 stores the overall consent)
#include "tools/imgkit-cor/command.h"

#include "runtime/perf/infocollect.h"

namespace corcli {

namespace {

bool engineType(const QString& text, int* type)
{
    bool ok = false;
    *type = text.toInt(&ok);
    return ok && *type >= 0;
}

} // namespace

int runConsent(const QStringList& args)
{
    const QString usage = QStringLiteral("usage: consent (get|set on|set off) TYPE");
    int type = 0;
    if (args.size() == 2 && args[0] == QLatin1String("get")) {
        if (!engineType(args[1], &type))
            return fail(QStringLiteral("TYPE must be a number, not %1").arg(args[1]));
        printLine(cor::infocollect::isEnabled(type) ? QStringLiteral("true") : QStringLiteral("false"));
        return 0;
    }
    if (args.size() == 3 && args[0] == QLatin1String("set")
        && (args[1] == QLatin1String("on") || args[1] == QLatin1String("off"))) {
        if (!engineType(args[2], &type))
            return fail(QStringLiteral("TYPE must be a number, not %1").arg(args[2]));
        cor::infocollect::setEnabled(args[1] == QLatin1String("on"), type);
        return 0;
    }
    return fail(usage);
}

} // namespace corcli
