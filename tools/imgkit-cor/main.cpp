// imgkit-cor: the runtime library's tool. Starts cor with the suite's own identity
// (organisation "Tavrin", product "Office", version "6.0"; --app NAME sets the application
// name of cor and of Qt) and runs one subcommand. --help and --version as every imgkit
// program has them; a wrong command line is one line on stderr and exit code 2.
#include <QCoreApplication>

#include "runtime/core/cor.h"
#include "runtime/core/texts.h"
#include "tools/common/CommandLine.h"
#include "tools/imgkit-cor/command.h"

int main(int argc, char** argv)
{
    // The commands and their words, for the help.
    QString description = QStringLiteral("Shows what the runtime library sees and writes configuration entries.\n\nCommands:");
    int count = 0;
    const corcli::Command* cmds = corcli::commands(&count);
    for (int i = 0; i < count; ++i)
    {
        description += QStringLiteral("\n  ") + QLatin1String(cmds[i].name);
        if (*cmds[i].usage)
            description += QLatin1Char(' ') + QLatin1String(cmds[i].usage);
    }
    imgkit_tools::CommandLine line("imgkit-cor", IMGKIT_TOOL_VERSION, description);
    QCommandLineParser& parser = line.parser;
    const QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("The application name of cor and of Qt."),
                                       QStringLiteral("NAME"));
    parser.addOption(appOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("A command and its words."),
                                 QStringLiteral("COMMAND ..."));
    // The words after the command are its own (--sources, --id, ...).
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (const int rc = line.parse(argc, argv); rc >= 0)
        return rc;
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return imgkit_tools::usageError(QString::fromLatin1(imgkit_tools::words::kNoCommand));
    const QString name = args.takeFirst();
    const corcli::Command* command = nullptr;
    for (int i = 0; i < count; ++i)
        if (name == QLatin1String(cmds[i].name))
            command = &cmds[i];
    if (!command)
        return imgkit_tools::usageError(imgkit_tools::said(imgkit_tools::words::kUnknownCommand, name));

    const QString appName = parser.value(appOption);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(appName);
    cor::init(QLatin1String(cor::texts::kCompany), QLatin1String(cor::texts::kOfficeApp),
              QLatin1String(cor::texts::kOfficeVersion), appName);
    return command->run(args);
}
