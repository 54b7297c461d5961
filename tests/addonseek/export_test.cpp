// The exported library: its one symbol, the argument test, a lookup through the export,
// nothing written, and discovery seen from a program in an executable directory of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "addonseek/addonseek.h"
#include "addonseek/RegistryKeys.h"
#include "tests/addonseek/addon_machine.h"
#include "tests/common/fresh_machine.h"

using addontest::entry;

namespace {

using testenv::runCommand;

std::string toUtf8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += char(c); // the fixtures' paths are ASCII
    return out;
}

// A copy of the probe program in a directory of its own.
std::string probeIn(const std::string& dir)
{
    const std::string exe = dir + "/viewer";
    std::filesystem::copy_file(ADDONSEEK_PROBE, exe, std::filesystem::copy_options::overwrite_existing);
    return exe;
}

std::string probeAnswer(const std::string& exe)
{
    std::string out = runCommand("'" + exe + "' photo.dll");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

TEST(Export, OnlyGetPhotoPluginDllPathIsExported)
{
    const std::string table = runCommand(std::string("nm -D --defined-only '") + ADDONSEEK_SHARED_LIBRARY + "'");
    std::istringstream lines(table);
    std::set<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.rfind(' ');
        if (space != std::string::npos)
            names.insert(line.substr(space + 1));
    }
    EXPECT_EQ(names, std::set<std::string>{"getPhotoPluginDllPath"}) << table;
}

TEST(Export, ArgumentMustBeExactlyPhotoDll)
{
    addontest::AddonMachine m(false);
    for (const std::u16string& arg : {std::u16string(u"Photo.dll"), std::u16string(u"photo.dll "),
                                      std::u16string(u""), std::u16string(u"photo.dl"),
                                      std::u16string(u"PHOTO.DLL"), std::u16string(u"photo.dll\0", 10)}) {
        EXPECT_EQ(getPhotoPluginDllPath(arg), u"") << toUtf8(arg);
    }
    EXPECT_EQ(toUtf8(getPhotoPluginDllPath(u"photo.dll")), m.defaultAnswer()) << "no plugin list";
}

TEST(Export, FindsTheInstalledVersionAndWritesNothing)
{
    ADDONTEST_NEEDS_SIGNING_KEY();
    addontest::AddonMachine m(false);
    m.writeList({entry("2.0", "1.0")});
    m.install("2.0");
    m.install("1.0");
    // Switches that send discovery through more of its paths.
    testenv::writeFile(m.office() + "/cfgs/oem.ini", "[Support]\nGetWinSpecialFoldersFromReg=true\n");
    addontest::setRegistryString(false, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                 "AppData", m.appData());
    addontest::setRegistryString(false, "Software\\Tavrin\\Office\\6.0\\Common", "DistSrc", "1001");

    const std::string before = addontest::treeSnapshot(testenv::machineRoot());
    EXPECT_EQ(toUtf8(getPhotoPluginDllPath(u"photo.dll")), m.pool() + "/photo_2.0");
    EXPECT_EQ(addontest::treeSnapshot(testenv::machineRoot()), before) << "the lookup changed files";

    std::filesystem::remove(m.pool() + "/photo_2.0/photo.dll");
    const std::string afterRemove = addontest::treeSnapshot(testenv::machineRoot());
    EXPECT_EQ(toUtf8(getPhotoPluginDllPath(u"photo.dll")), m.pool() + "/photo_1.0");
    EXPECT_EQ(toUtf8(getPhotoPluginDllPath(u"other.dll")), "");
    EXPECT_EQ(addontest::treeSnapshot(testenv::machineRoot()), afterRemove) << "the fallback lookup changed files";
}

TEST(ExportFromProgram, VelliteMarkerInTheExecutableDirectoryWins)
{
    addontest::AddonMachine m; // InstallRoot points elsewhere; the probe has a fresh state
    const std::string exeDir = testenv::makeTempDir("program");
    const std::string exe = probeIn(exeDir);
    EXPECT_EQ(probeAnswer(exe), m.defaultAnswer());
    testenv::writeFile(exeDir + "/vellite.dll", "");
    EXPECT_EQ(probeAnswer(exe), exeDir + "/addons/photo");
}

TEST(ExportFromProgram, PdfModeReadsThePdfKeys)
{
    addontest::freshRegistry();
    const std::string exeDir = testenv::makeTempDir("program");
    const std::string exe = probeIn(exeDir);
    addontest::setRegistryString(true, "Software\\Tavrin\\Office\\6.0\\Common", "InstallRoot", "/opt/suite");
    addontest::setRegistryString(true, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin PDF",
                                 "LocationRoot", "/opt/pdf-location");
    EXPECT_EQ(probeAnswer(exe), "/opt/suite/office6/addons/photo");

    testenv::writeFile(exeDir + "/cfgs/oem.ini", "[Support]\nOrrinPDFStandalone=TRUE\n");
    EXPECT_EQ(probeAnswer(exe), "/opt/pdf-location/office6/addons/photo") << "PDF uninstall key";
    addontest::setRegistryString(true, "Software\\Tavrin\\PDF\\Common", "InstallRoot", "/opt/pdf");
    EXPECT_EQ(probeAnswer(exe), "/opt/pdf/office6/addons/photo") << "PDF InstallRoot";
}

TEST(Export, KeysAreNotStoredInPlainForm)
{
    const std::string image = testenv::readFile(ADDONSEEK_SHARED_LIBRARY);
    ASSERT_FALSE(image.empty());
    const std::string texts[] = {addonseek::listKeyText(), addonseek::attributeKeyText(),
                                 addonseek::listPublicKeyText().substr(0, 40), addonseek::configurationKey()};
    for (const std::string& t : texts) {
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(image.find(t), std::string::npos);
    }
}
