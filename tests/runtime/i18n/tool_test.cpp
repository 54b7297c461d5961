// imgkit-cor locale, lang and date on this process's copy of the library (the tool inherits
// LD_LIBRARY_PATH, so its office directory and language packs are the test's).
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {

using runtimetest::ToolRun;

ToolRun tool(const QStringList& args, const QString& lcAll = QStringLiteral("en_US.UTF-8"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), lcAll);
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    return runtimetest::corTool(args, env);
}

} // namespace

TEST(ImgkitCorLocale, LookupsLanguagesAndDates)
{
    const std::string mui = runtimetest::officeDir() + "/mui";
    ASSERT_TRUE(testenv::writeFile(mui + "/pt_BR/lang.conf", "[Language]\n"));
    ASSERT_TRUE(testenv::writeFile(mui + "/en_US/lang.conf", "[Language]\n"));
    ASSERT_TRUE(testenv::writeFile(mui + "/zh_TW/lang.conf", "[Language]\nFallBack=zh_CN\n"));

    struct Case {
        QStringList args;
        int code;
        QString out;
    } cases[] = {
        {{"locale", "lcid", "EN_us"}, 0, "1033\n"},
        {{"locale", "lcid", "zh-CN"}, 1, ""},
        {{"locale", "lcid", QString(10000, 'x')}, 1, ""},
        {{"locale", "name", "2052"}, 0, "zh-CN\n"},
        {{"locale", "name", "0x409"}, 0, "en-US\n"},
        {{"locale", "name", "99999"}, 1, ""},
        {{"locale", "name", "x"}, 2, ""},
        {{"locale"}, 2, ""},
        {{"date", "1614863109", "LongDate"}, 0, "Thursday, March 4, 2021\n"},
        {{"date", "1614863109", "Time24"}, 0, "13:05:09\n"},
        {{"date", "1614863109", "Fortnight"}, 2, ""},
        {{"date", "soon", "LongDate"}, 2, ""},
        {{"lang", "user"}, 0, "en_US\nen\n"}, // the system's language (LC_ALL) is installed
        {{"lang", "ui"}, 0, "en_US\nen\ndefault\n"},
        {{"lang", "bogus"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').left(60).toStdString());
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out.toStdString(), c.out.toStdString());
    }
    const ToolRun installed = tool({"lang", "installed"});
    EXPECT_EQ(installed.code, 0);
    QStringList names = installed.out.split('\n', Qt::SkipEmptyParts);
    names.sort();
    EXPECT_EQ(names, QStringList({"en_US", "pt_BR", "zh_TW"}));
    EXPECT_EQ(tool({"date", "1614863109", "ShortDate"}, QStringLiteral("de_DE.UTF-8")).out,
              QStringLiteral("04.03.21\n"));
}
