// Fixture writers and the imgkit-cor runner of the office-directory suites.
#include "tests/common/office.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <map>

#include "platform/registry/registry.h"
#include "runtime/configs/configs.h"
#include "runtime/core/cor.h"
#include "tests/common/fresh_machine.h"

namespace runtimetest {

std::string iniText(const std::vector<Entry>& entries)
{
    // A map iterates in sorted order, so the order of first appearance is kept apart. Entries of
    // one group need not be adjacent: groups B, A, B give one [B] section with two lines, then
    // [A].
    std::vector<std::string> order;
    std::map<std::string, std::string> body;
    for (const Entry& e : entries) {
        if (!body.count(e.group))
            order.push_back(e.group);
        // Name and value are enciphered separately; the "=" between them and the group header stay
        // plain, so one group can mix both kinds of entry.
        const std::string name = e.encrypted
            ? cor::configs::encipherText(QString::fromStdString(e.name)).toStdString() : e.name;
        const std::string value = e.encrypted
            ? cor::configs::encipherText(QString::fromStdString(e.value)).toStdString() : e.value;
        body[e.group] += name + "=" + value + "\n";
    }
    std::string text;
    for (const std::string& g : order)
        text += "[" + g + "]\n" + body[g];
    return text;
}

void writeOem(const std::vector<Entry>& entries)
{
    // A failed ASSERT returns from this helper only; the calling test runs on unless it checks for
    // fatal failures itself.
    ASSERT_TRUE(testenv::writeFile(officeDir() + "/cfgs/oem.ini", iniText(entries)));
}

void writeProduct(const std::vector<Entry>& entries)
{
    ASSERT_TRUE(testenv::writeFile(officeDir() + "/cfgs/product.dat", iniText(entries)));
}

void importRegistry(const std::string& regText)
{
    int line = 0;
    ASSERT_EQ(reg::importText("Windows Registry Editor Version 5.00\n\n" + regText, &line), reg::ERROR_SUCCESS)
        << "line " << line;
}

void initSuite(const QString& appName)
{
    cor::init(QStringLiteral("Tavrin"), QStringLiteral("Office"), QStringLiteral("6.0"), appName);
}

ToolRun corTool(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(IMGKIT_COR_TOOL), args);
    ToolRun r;
    // Also taken when the tool could not start. The result keeps code -1 and empty texts, and the
    // QProcess destructor kills a tool that is still running.
    if (!p.waitForFinished(60000))
        return r;
    // After a crash exitCode() means nothing, hence -1; what the tool wrote before is still
    // collected.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace runtimetest
