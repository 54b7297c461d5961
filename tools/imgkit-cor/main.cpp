// imgkit-cor: the runtime library's tool. Starts cor with the suite's own identity
// (organisation "Tavrin", product "Office", version "6.0"; --app NAME sets the application
// name of cor and of Qt) and runs one subcommand.
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include "runtime/core/cor.h"
#include "runtime/core/texts.h"
#include "tools/imgkit-cor/command.h"

namespace {

// Goes to stdout when help was asked for and to stderr when the command is missing. It lists the
// same table that main searches, so the help and the accepted commands cannot differ.
void usage(FILE* to)
{
    std::fprintf(to, "usage: imgkit-cor [--app NAME] COMMAND ...\n");
    int count = 0;
    const corcli::Command* cmds = corcli::commands(&count);
    for (int i = 0; i < count; ++i)
        std::fprintf(to, "  %s %s\n", cmds[i].name, cmds[i].usage);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    QString appName;
    // Options count only before the command. "--app X product" sets the name, while "product --app
    // X" hands both words to product, which refuses arguments. A repeated --app keeps the last
    // name.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--app")) {
            if (args.isEmpty())
                return corcli::fail(QStringLiteral("--app needs a NAME"));
            appName = args.takeFirst();
        } else if (option == QLatin1String("--help")) {
            usage(stdout);
            return 0;
        } else {
            return corcli::fail(QStringLiteral("unknown option %1").arg(option));
        }
    }
    if (args.isEmpty()) {
        usage(stderr);
        return 2;
    }
    QCoreApplication::setApplicationName(appName);
    // Must come before the command runs, since the commands query the library that is set up here.
    // Without --app the name passed is empty.
    cor::init(QLatin1String(cor::texts::kCompany), QLatin1String(cor::texts::kOfficeApp),
              QLatin1String(cor::texts::kOfficeVersion), appName);

    const QString name = args.takeFirst();
    int count = 0;
    const corcli::Command* cmds = corcli::commands(&count);
    // Names are compared with case, and the command's result becomes the exit code.
    for (int i = 0; i < count; ++i)
        if (name == QLatin1String(cmds[i].name))
            return cmds[i].run(args);
    return corcli::fail(QStringLiteral("unknown command %1").arg(name));
}
