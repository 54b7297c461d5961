// The command line of imgkit's Qt programs, parsed with QCommandLineParser in one way for all
// of them (the words are in usage_words.h): -h/--help prints the help on stdout and exits 0,
// --version prints "PROGRAM VERSION" and exits 0, a usage error is one line on stderr and
// exit code 2. The line is parsed before the application object exists, so that a window
// program answers --help and --version without a display.
#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "tools/common/usage_words.h"

namespace imgkit_tools {

// "PROGRAM: MESSAGE Try 'PROGRAM --help' for more information." on stderr; answers 2.
inline int usageError(const QString& message)
{
    const QString name = QCoreApplication::applicationName();
    const QString tryHelp = QString::fromLatin1(words::kTryHelp).replace(QLatin1String("%s"), name);
    const QString said = message.endsWith(QLatin1Char('.')) ? message : message + QLatin1Char('.');
    std::fprintf(stderr, "%s: %s %s\n", name.toLocal8Bit().constData(), said.toLocal8Bit().constData(),
                 tryHelp.toLocal8Bit().constData());
    return 2;
}

// Text of usage_words.h with its "%s" replaced by `what`.
inline QString said(const char* format, const QString& what)
{
    return QString::fromLatin1(format).replace(QLatin1String("%s"), what);
}

class CommandLine {
public:
    // `name` is the program's name (also the application name), `version` its version.
    CommandLine(const char* name, const char* version, const QString& description)
        : version_(QString::fromLatin1(version))
    {
        QCoreApplication::setApplicationName(QString::fromLatin1(name));
        QCoreApplication::setApplicationVersion(version_);
        parser.setApplicationDescription(description);
        parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                            QString::fromLatin1(words::kHelpOption)));
        parser.addOption(QCommandLineOption(QStringLiteral("version"), QString::fromLatin1(words::kVersionOption)));
    }

    QCommandLineParser parser;

    // Parses argv: answers -1 when the program goes on, or the exit code once --help, --version
    // or a usage error has been answered.
    int parse(int argc, char** argv)
    {
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        if (!parser.parse(args))
            return usageError(parser.errorText());
        if (parser.isSet(QStringLiteral("help"))) {
            // The parser takes the program's name from an application object.
            int one = 1;
            char* first[] = {argv[0], nullptr};
            QCoreApplication app(one, first);
            QString text = parser.helpText();
            const QString invoked = QCoreApplication::arguments().value(0);
            const int at = text.indexOf(invoked);
            if (!invoked.isEmpty() && at >= 0 && at < text.indexOf(QLatin1Char('\n')))
                text.replace(at, invoked.size(), QCoreApplication::applicationName());
            std::fputs(text.toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            std::printf("%s %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                        version_.toLocal8Bit().constData());
            return 0;
        }
        return -1;
    }

private:
    QString version_;
};

} // namespace imgkit_tools
