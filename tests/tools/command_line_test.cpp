// The command lines of imgkit's five programs say the same things in the same words: --help
// on stdout with exit 0, --version, and a wrong command line as one line on stderr that points
// to --help (exit 2; imgkit-reg keeps its 1).
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <vector>

#include "tests/tools/tool_run.h"

using tooltest::program;
using tooltest::run;

namespace {

// One program with the exit code it uses for a wrong command line. Each entry of badLines is a
// separate run and holds the arguments only, without the program name.
struct Tool {
    const char* name;
    int usageExit;
    std::vector<QStringList> badLines; // wrong command lines
};

// An empty first entry runs the program with no arguments at all. The others cover unknown options
// and commands, missing and surplus arguments, and bad values: the thumbnailer refuses size 0 as
// well as "x", and also a line without -s.
const Tool kTools[] = {
    {"imgkit-cli", 2, {{}, {"--bogus"}, {"frob", "x"}, {"info"}, {"info", "a", "b"}, {"info", "a", "--frame", "2"}, {"decode", "a", "b.png", "--frame", "x"}}},
    {"imgkit-cor", 2, {{}, {"--bogus"}, {"frob"}, {"--app"}, {"dirs", "x"}, {"config", "get"}, {"locale", "name", "x"}}},
    {"imgkit-reg", 1, {{}, {"--bogus"}, {"frob"}, {"query"}, {"import", "a.reg", "b.reg"}, {"query", "HKLM", "/q"}, {"add", "HKLM\\X", "/v"}}},
    {"imgkit-thumbnailer", 2, {{}, {"--bogus"}, {"-s", "0", "in", "out"}, {"-s", "x", "in", "out"}, {"in", "out"}, {"-s", "64", "in"}, {"-s", "64", "in", "out", "more"}}},
    {"imgkit-view", 2, {{}, {"--bogus", "file.png"}}},
};

} // namespace

TEST(CommandLines, HelpAndVersionOnStdout)
{
    for (const Tool& tool : kTools) {
        const QString name = QLatin1String(tool.name);
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const tooltest::Run r = run(program(tool.name), {option});
            EXPECT_EQ(r.exit, 0) << tool.name << " " << option.toStdString() << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << tool.name << ": " << r.err.toStdString();
            // The blank after the name is part of the check, so a longer program name with the
            // same beginning does not pass.
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: ") + name + QLatin1Char(' '))) << r.out.toStdString();
            // The two leading blanks tie the match to the list of options; a mention of --help in
            // running text would not do.
            for (const char* line : {"  -h, --help", "  --version"})
                EXPECT_TRUE(r.out.contains(QLatin1String(line))) << tool.name << " lacks " << line;
        }
        const tooltest::Run v = run(program(tool.name), {QStringLiteral("--version")});
        EXPECT_EQ(v.exit, 0) << tool.name;
        // The output is compared as a whole, so nothing may stand before or after the one version
        // line.
        EXPECT_EQ(v.out, name + QStringLiteral(" " IMGKIT_VERSION_TEXT "\n")) << v.out.toStdString();
        EXPECT_TRUE(v.err.isEmpty()) << v.err.toStdString();
    }
}

TEST(CommandLines, WrongLinesAreOneLineOnStderrPointingToHelp)
{
    for (const Tool& tool : kTools)
        for (const QStringList& args : tool.badLines) {
            // The full command line goes into each failure message, as the nested loops would
            // otherwise not tell which entry failed.
            const QString what = QLatin1String(tool.name) + QLatin1Char(' ') + args.join(QLatin1Char(' '));
            const tooltest::Run r = run(program(tool.name), args);
            EXPECT_EQ(r.exit, tool.usageExit) << what.toStdString() << "\n" << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << what.toStdString() << "\n" << r.out.toStdString();
            // One newline in all, together with the ending checked below, means that the complaint
            // and the hint share a single line. For imgkit-reg it starts with "imgkit-reg:" and
            // ends with "Try 'imgkit-reg --help' for more information."
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << what.toStdString() << "\n" << r.err.toStdString();
            EXPECT_TRUE(r.err.startsWith(QLatin1String(tool.name) + QLatin1Char(':'))) << r.err.toStdString();
            EXPECT_TRUE(r.err.endsWith(QStringLiteral("Try '%1 --help' for more information.\n").arg(QLatin1String(tool.name))))
                << what.toStdString() << "\n" << r.err.toStdString();
        }
}

// A window program answers --help and --version without a display to open a window on.
TEST(CommandLines, TheViewerAnswersWithoutADisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, because it could choose a platform such as offscreen that needs no
    // display and would hide the problem.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    for (const char* option : {"--help", "--version"}) {
        const tooltest::Run r = run(program("imgkit-view"), {QLatin1String(option)}, env);
        // Qt ends the process when it finds no platform to start on, so exit 0 requires the
        // options to be answered without a window system.
        EXPECT_EQ(r.exit, 0) << option << ": " << r.err.toStdString();
        EXPECT_FALSE(r.out.isEmpty()) << option;
    }
}
