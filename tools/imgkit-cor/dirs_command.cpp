// imgkit-cor dirs: one line per directory function, "name: value". Functions that take a
// text argument and onlineLanguageMui (which may rename folders and write the registry)
// are left out.
#include "tools/imgkit-cor/command.h"

#include "runtime/dirs/dirs.h"

namespace corcli {

namespace {

// Pairs a printed label with a getter that takes no argument. Because the pointer type is exact,
// an overloaded name in a table resolves to the overload without parameters.
struct Plain {
    const char* name;
    QString (*fn)();
};
struct Flagged {
    const char* name;
    QString (*fn)(bool);
};

} // namespace

int runDirs(const QStringList& args)
{
    if (!args.isEmpty())
        return fail(QStringLiteral("dirs takes no arguments"));
    using namespace cor::dirs;
    // Table order is output order. The getters are split over several tables so that those with a
    // flag, and the lines printed by hand, keep their place in between. Labels are typed by hand,
    // so a renamed function needs its label changed too.
    const Plain before[] = {
        {"office", office},
        {"officeConfigs", officeConfigs},
        {"officeOemInfo", officeOemInfo},
        {"launchPath", launchPath},
        {"launchName", launchName},
        {"launchExePath", launchExePath},
        {"compactLaunchExePath", compactLaunchExePath},
        {"backgroundHostName", backgroundHostName},
        {"backgroundHostExePath", backgroundHostExePath},
        {"app", app},
        {"resources", resources},
        {"frameworks", frameworks},
        {"utility", utility},
        {"wtoolex", wtoolex},
    };
    for (const Plain& p : before)
        printLine(QLatin1String(p.name) + QStringLiteral(": ") + p.fn());
    printLine(QStringLiteral("separator: ") + separator());
    printLine(QStringLiteral("officeInstallRoot: ") + officeInstallRoot());

    // Calls one getter twice, false first, so appData gives "appData(false): ..." and then
    // "appData(true): ...".
    const auto flagged = [](const Flagged& f) {
        for (bool common : {false, true})
            printLine(QLatin1String(f.name) + (common ? QStringLiteral("(true): ") : QStringLiteral("(false): "))
                      + f.fn(common));
    };
    flagged({"appData", appData});
    flagged({"documents", documents});
    const Plain homes[] = {{"tavrinHome", tavrinHome}, {"localTavrinHome", localTavrinHome}};
    for (const Plain& p : homes)
        printLine(QLatin1String(p.name) + QStringLiteral(": ") + p.fn());
    flagged({"tavrinData", tavrinData});
    printLine(QStringLiteral("officeHome: ") + officeHome());
    flagged({"officeData", officeData});
    flagged({"PDFData", PDFData});
    flagged({"officeDataInDocuments", officeDataInDocuments});
    flagged({"officeDataInTavrinData", officeDataInTavrinData});
    const Plain after[] = {
        {"backup", backup},
        {"cache", cache},
        {"dicts", dicts},
        {"downloadTemplates", downloadTemplates},
    };
    for (const Plain& p : after)
        printLine(QLatin1String(p.name) + QStringLiteral(": ") + p.fn());
    // The cast names the signature without parameters, so an overload of templates that takes
    // arguments cannot be picked here.
    printLine(QStringLiteral("templates: ") + static_cast<QString (*)()>(templates)());
    // Each root gets its own line under the same label, so a reader of the output must accept
    // "mui" repeated, or absent when the list is empty.
    for (const QString& root : mui())
        printLine(QStringLiteral("mui: ") + root);
    return 0;
}

} // namespace corcli
