// imgkit-cor product, params, abtest and consent on this process's office directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "runtime/dirs/dirs.h"
#include "runtime/onlineparams/abtest.h"
#include "runtime/onlineparams/onlineparams.h"
#include "runtime/settings/settings.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

using runtimetest::corTool;
using runtimetest::ToolRun;

TEST(ImgkitCorProduct, ShowsTheEditionProductDatNames)
{
    // The argument product picks the file to write, here product.dat. The values are stored by
    // separate runs of the tool, so the later product command must read them back from disk.
    ASSERT_EQ(corTool({"config", "set", "--encrypted", "product", "Product", "VersionID", "1"}).code, 0);
    ASSERT_EQ(corTool({"config", "set", "--encrypted", "product", "Server", "UpdateServer", "https://u"}).code, 0);
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/setup.cfg",
                       "[Version]\nMajorVersion=11\nFirstVersion=1\nSecondVersion=0\nVersion=1\n");
    const ToolRun r = corTool({"product"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Getters without a setting are listed too: supportSvr keeps its label with nothing after the
    // blank, and getInstalledDays prints -1 because no install time is stored.
    for (const char* expected : {"versionID: 1", "isPersonal: true", "isEnterprise: false", "platform: windows",
                                 "version: 11.1.0.1", "updateSvr: https://u", "supportSvr: ",
                                 "getInstalledDays: -1", "lowerVersion: 0.0.0.0", "isDomestic: false"})
        EXPECT_TRUE(lines.contains(expected)) << expected << "\n" << r.out.toStdString();
    // Each line must have the name and value form, including those whose value is empty.
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(": ")) << line.toStdString();
    // The architecture depends on the machine that runs the test, so either name is accepted.
    EXPECT_TRUE(lines.contains("osArch: X64") || lines.contains("osArch: X86"));
    EXPECT_FALSE(r.out.contains("sessionId")) << "sessionId counts windows: not a read-only getter";
    // Reading the product data must leave no trace: asking for a session id would have written
    // this count to the registry.
    EXPECT_EQ(cor::settings::queryString(QSettings::UserScope, "Software\\Tavrin\\Office\\6.0\\Common", "WindowCount"), "");
}

TEST(ImgkitCorProduct, ParamsAbtestAndConsent)
{
    runtimetest::initSuite();
    QDir().mkpath(cor::dirs::officeHome() + "/cfg");
    testenv::writeFile(cor::onlineparams::localParamPath().toStdString(),
                       R"({"params":[{"funcName":"f","b":2,"a":1}]})");
    testenv::writeFile(cor::abtest::abtestPath().toStdString(), "[t]\nvalue=planB\n");
    // The entry is printed with sorted keys, so b, a in the file come out as a, b.
    EXPECT_EQ(corTool({"params", "get", "f"}).out, "{\"a\":1,\"b\":2,\"funcName\":\"f\"}\n");
    // An unknown function name gives exit code 1 and prints nothing, which a script can tell from
    // an empty value.
    const ToolRun missing = corTool({"params", "get", "g"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(corTool({"abtest", "plan", "t"}).out, "planB\n");
    // An unknown plan is answered differently from an unknown parameter: the empty plan is printed
    // as a bare line end.
    EXPECT_EQ(corTool({"abtest", "plan", "none"}).out, "\n");

    EXPECT_EQ(corTool({"consent", "get", "0"}).out, "false\n");
    EXPECT_EQ(corTool({"consent", "set", "on", "0"}).code, 0);
    EXPECT_EQ(corTool({"consent", "get", "0"}).out, "true\n");
    // The consent just stored covers type 0. Settings of other types live in the memory of one
    // process, and each command is a new one.
    EXPECT_EQ(corTool({"consent", "get", "3"}).out, "false\n") << "type 3 was never set in that process";
    EXPECT_EQ(corTool({"consent", "set", "off", "0"}).code, 0);
    // The value is read by the test process itself, which shows that the tool wrote it to the
    // shared registry store and not just to its own memory.
    EXPECT_EQ(cor::settings::queryValue(QSettings::UserScope, "Software\\Tavrin\\Office\\6.0\\Common\\UserInfo", "ACUPI")
                  .toInt(), 0);

    // Wrong usage ends with code 2 and a message on the error stream, apart from code 1 for
    // something not found. The rows cover a bad word, a bad number, a missing argument, an unknown
    // subcommand and a surplus argument.
    for (const QStringList& bad : {QStringList{"consent", "set", "maybe", "0"}, QStringList{"consent", "get", "x"},
                                   QStringList{"params"}, QStringList{"abtest", "get", "t"}, QStringList{"product", "x"}}) {
        const ToolRun r = corTool(bad);
        EXPECT_EQ(r.code, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("imgkit-cor: ")) << r.err.toStdString();
    }
}

// Anything but a regular file in place of a file the start-up reads (a FIFO nobody writes,
// a directory, a link to an endless device, a file of gigabytes) is read as no file: every
// command ends at once with its usual answer for a missing file.
TEST(ImgkitCorProduct, AFifoDirectoryDeviceOrHugeFileInAFilesPlaceEndsNoCommand)
{
    runtimetest::initSuite();
    QDir().mkpath(cor::dirs::officeHome() + "/cfg");
    const std::string office = runtimetest::officeDir();
    // Pairs a file with a command that has to read it, so that the replaced file is really opened
    // during the run.
    struct File {
        std::string path;
        QStringList command;
    };
    const File files[] = {
        {cor::onlineparams::localParamPath().toStdString(), {"params", "get", "f"}},
        {cor::abtest::abtestPath().toStdString(), {"abtest", "plan", "t"}},
        {office + "/cfgs/oem.ini", {"config", "get", "Product/VersionID"}},
        {office + "/cfgs/product.dat", {"config", "get", "Product/VersionID"}},
        {office + "/cfgs/setup.cfg", {"product"}},
    };
    enum Kind { Fifo, Directory, Device, Huge };
    for (const File& f : files) {
        // The parent folder may not exist yet, and the objects below can be made just inside an
        // existing one.
        QDir().mkpath(QFileInfo(QString::fromStdString(f.path)).path());
        // The path is cleared first with both calls because the kind left by the previous round
        // differs: unlink takes the FIFO, the link or the file, rmdir the empty directory. The
        // call that does not fit fails without effect.
        for (Kind kind : {Fifo, Directory, Device, Huge}) {
            ::unlink(f.path.c_str());
            ::rmdir(f.path.c_str());
            bool made = false;
            switch (kind) {
            case Fifo: made = ::mkfifo(f.path.c_str(), 0600) == 0; break;
            case Directory: made = ::mkdir(f.path.c_str(), 0700) == 0; break;
            // The link is what gets removed later; unlink does not follow it, so the device stays
            // untouched.
            case Device: made = ::symlink("/dev/zero", f.path.c_str()) == 0; break;
            case Huge: // sparse: 10 GB claimed, nothing stored
                // The size is 10 times 2^30 bytes, 10737418240. The cast is needed because the
                // shift would overflow a 32-bit int. The content would be valid if it were read,
                // so size is what rules the file out.
                made = testenv::writeFile(f.path, "[Product]\nVersionID=1\n")
                    && ::truncate(f.path.c_str(), off_t(10) << 30) == 0;
                break;
            }
            ASSERT_TRUE(made) << f.path << " kind " << kind;
            QElapsedTimer timer;
            timer.start();
            const ToolRun r = corTool(f.command);
            // Both codes are allowed because the usual answer differs by command: a missing
            // parameter ends with 1, a missing plan with 0. A crash or a usage error is a failure.
            EXPECT_TRUE(r.code == 0 || r.code == 1)
                << f.command.join(' ').toStdString() << " over kind " << kind << " of " << f.path << ": " << r.code;
            // The bound is in milliseconds and wide on purpose: it has to cover starting the tool
            // on a busy machine and still catch a read that does not end.
            EXPECT_LT(timer.elapsed(), 20000) << f.path << " kind " << kind;
        }
        ::unlink(f.path.c_str());
        ::rmdir(f.path.c_str());
    }
}
