// The subcommands of imgkit-cor: each takes the words after its name and answers the exit
// code (0 success, 1 "not found", 2 a usage or input error, 3 a failed write). Errors are
// one line on stderr (fail()).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace corcli {

struct Command {
    const char* name;
    const char* usage; // the words after the name, for the help text
    int (*run)(const QStringList& args);
};

// Every subcommand, in help order (commands.cpp).
const Command* commands(int* count);

int runDirs(const QStringList& args);
int runConfig(const QStringList& args);
int runSettings(const QStringList& args);
int runProduct(const QStringList& args);
int runParams(const QStringList& args);
int runAbtest(const QStringList& args);
int runConsent(const QStringList& args);
int runLocale(const QStringList& args);
int runLang(const QStringList& args);
int runDate(const QStringList& args);
int runCache(const QStringList& args);
int runPlugin(const QStringList& args);

// Output helpers (output.cpp).
void printLine(const QString& text);
// A variant as the tool prints it: a list one element a line, anything else one line.
void printValue(const QVariant& value);
// "imgkit-cor: <message>" on stderr (a usage or input error, code 2, adds where the help
// is); answers `code`.
int fail(const QString& message, int code = 2);

} // namespace corcli
