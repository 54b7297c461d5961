// imgkit-cor plugin: the add-on registry as cor reads it for the application (--app NAME).
//   plugin path NAME     cor::getPluginPath
//   plugin path3 NAME    cor::getPluginPath3
//   plugin list          cor::pluginPlgFilePath(), then one line per record of the verified
//                        application list: name, version and the directory hasPlugin finds
//                        (nothing when none), tab-separated; exit 1 when no list verifies
//   plugin has NAME      exit 0 (printing the directory) or 1, with the reason on stderr
#include "tools/imgkit-cor/command.h"

#include "runtime/addons/addons.h"
#include "runtime/core/status.h"

namespace corcli {

int runPlugin(const QStringList& args)
{
    if (args.size() == 2 && args[0] == QLatin1String("path")) {
        printLine(cor::getPluginPath(args[1]));
        return 0;
    }
    if (args.size() == 2 && args[0] == QLatin1String("path3")) {
        printLine(cor::getPluginPath3(args[1]));
        return 0;
    }
    if (args.size() == 2 && args[0] == QLatin1String("has")) {
        QString path;
        if (!cor::hasPlugin(args[1], path))
            return fail(cor::lastStatus().text(), 1);
        printLine(path);
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("list")) {
        const QString list = cor::pluginPlgFilePath();
        printLine(list);
        if (list.isEmpty())
            return 1;
        for (const auto& entry : cor::addons::applicationListEntries()) {
            QString dir;
            cor::hasPlugin(entry.first, dir);
            printLine(entry.first + QLatin1Char('\t') + entry.second + QLatin1Char('\t') + dir);
        }
        return 0;
    }
    return fail(QStringLiteral("usage: plugin path NAME | plugin path3 NAME | plugin list | plugin has NAME"));
}

} // namespace corcli
