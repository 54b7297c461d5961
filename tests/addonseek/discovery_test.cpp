// Installation discovery: configuration cipher and reader, registry reads, product
// version, special folders, store package, impersonation.
#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "addonseek/DiscoveryState.h"
#include "addonseek/FileVersionInfo.h"
#include "addonseek/ImpersonationScope.h"
#include "addonseek/InstallDiscovery.h"
#include "addonseek/ProductConfigReader.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/RegistryValues.h"
#include "addonseek/SpecialFolders.h"
#include "addonseek/StorePackage.h"
#include "addonseek/WideText.h"
#include "platform/configcipher/configcipher.h"
#include "platform/security/security.h"
#include "platform/shell/folders.h"
#include "tests/addonseek/addon_machine.h"
#include "tests/common/fresh_machine.h"

using namespace addonseek;

namespace {

const char kCommon[] = "Software\\Tavrin\\Office\\6.0\\Common";

std::string enc(const std::string& text)
{
    return configcipher::encipher(configurationKey(), text);
}

// The `index`-th 16-byte cipher block of an enciphered text, as an enciphered text itself
// (the cipher works block by block).
std::string cipherBlock(const std::string& mapped, size_t index)
{
    std::string b64 = mapped;
    for (char& c : b64)
        c = c == '_' ? '+' : c == '-' ? '/' : c == '.' ? '=' : c;
    std::string raw, out;
    CryptoPP::StringSource(b64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(raw)));
    CryptoPP::StringSource(raw.substr(index * 16, 16), true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
    for (char& c : out)
        c = c == '+' ? '_' : c == '/' ? '-' : c == '=' ? '.' : c;
    return out;
}

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDiscoveryState();
        addontest::freshRegistry();
    }
};

} // namespace

TEST(ConfigCipher, RoundTripAndAddonseekRules)
{
    const std::string& key = configurationKey();
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(enc(""), "") << "the empty text enciphers to an empty name";
    const std::string name = enc("GetWinSpecialFoldersFromReg");
    EXPECT_EQ(name.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(configcipher::decipher(key, name), "GetWinSpecialFoldersFromReg");
    EXPECT_EQ(configcipher::decipher(key, enc("\xe6\x97\xa5 text")), "\xe6\x97\xa5 text");

    // 16 bytes whose last byte is 16 (the pad block of a whole-block text) decipher to "".
    EXPECT_EQ(configcipher::decipher(key, cipherBlock(enc(std::string(16, 'a')), 1)), "");
    EXPECT_EQ(configcipher::decipher(key, enc("x")), "x") << "one block: x and 15 pad bytes";

    struct Case {
        const char* what;
        std::string text;
    };
    const Case bad[] = {
        {"empty", ""},
        {"length not a multiple of 4", name.substr(0, name.size() - 1)},
        {"three pad characters", name.substr(0, name.size() - 3) + "..."},
        {"character outside the alphabet", "*" + name.substr(1)},
        {"pad in the middle", name.substr(0, 4) + ".AAA" + name.substr(8)},
        {"decoded length not a multiple of 16", "QUJD"},
        {"wrong key", enc("abc")},
    };
    for (const Case& c : bad) {
        const std::string& k = std::string(c.what) == "wrong key" ? std::string(32, 'k') : key;
        EXPECT_EQ(configcipher::decipher(k, c.text), "") << c.what;
    }
}

TEST(ConfigCipher, PadValueAndZeroByte)
{
    const std::string& key = configurationKey();
    // Plaintexts of whole blocks: the pad rule then applies to the text's own last byte.
    EXPECT_EQ(configcipher::decipher(key, cipherBlock(enc(std::string(16, 'a')), 0)), "") << "p = 'a' (97) > 16";
    EXPECT_EQ(configcipher::decipher(key, enc(std::string("abc\0def", 7))), "abc") << "cut at the first zero byte";
}

TEST_F(DiscoveryTest, ProductConfigSources)
{
    const std::string dir = testenv::makeTempDir("office");
    testenv::writeFile(dir + "/cfgs/oem.ini",
                       "[Support]\n" + enc("Both") + "=" + enc("from oem") + "\n"
                       "Plain=plain value\n"
                       + enc("Broken") + "=not*base64\n"
                       "Broken=plain after broken\n");
    testenv::writeFile(dir + "/cfgs/product.dat",
                       "[Support]\n" + enc("Both") + "=" + enc("from product") + "\n"
                       + enc("OnlyProduct") + "=" + enc("product value") + "\n");
    ProductConfigReader config(fromUtf8(dir));
    EXPECT_EQ(config.value(L"Support/Both"), L"from oem");
    EXPECT_EQ(config.value(L"Support/Plain"), L"plain value");
    EXPECT_EQ(config.value(L"Support/OnlyProduct"), L"product value");
    EXPECT_EQ(config.value(L"Support/Broken"), L"plain after broken");
    EXPECT_EQ(config.value(L"Support/Missing"), L"");
    EXPECT_EQ(config.value(L"NoSlash"), L"");
    std::filesystem::remove(dir + "/cfgs/oem.ini");
    EXPECT_EQ(config.value(L"Support/Both"), L"from oem") << "answers are kept for the reader's life";
}

TEST_F(DiscoveryTest, ProductVersionFromSetupConfig)
{
    EXPECT_EQ(productVersion(false), L"0.0.0.0") << "no office directory, no setup.cfg";
    addontest::AddonMachine m;
    EXPECT_EQ(productVersion(true), L"6.0.0.1234");
    testenv::writeFile(m.office() + "/cfgs/setup.cfg", "[version]\nmajorversion=7\nVersion=99\n");
    EXPECT_EQ(productVersion(true), L"6.0.0.1234") << "kept for the process";
    EXPECT_EQ(productVersion(false), L"7.0.0.99") << "read afresh without the cache";
}

TEST_F(DiscoveryTest, OfficeDirectoryFromTheRegistry)
{
    EXPECT_EQ(findOfficeDirectory(), L"");
    addontest::setRegistryString(true, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin Office",
                                 "LocationRoot", "/opt/location");
    EXPECT_EQ(findOfficeDirectory(), L"/opt/location/office6") << "LocationRoot when InstallRoot is missing";
    addontest::setRegistryString(true, kCommon, "InstallRoot", "/opt/machine");
    EXPECT_EQ(findOfficeDirectory(), L"/opt/machine/office6") << "machine hive when the user hive lacks it";
    addontest::setRegistryDword(false, kCommon, "InstallRoot", 7);
    EXPECT_EQ(findOfficeDirectory(), L"/opt/machine/office6") << "a REG_DWORD user value counts as missing";
    addontest::setRegistryString(false, kCommon, "InstallRoot", "/opt/user");
    EXPECT_EQ(findOfficeDirectory(), L"/opt/user/office6") << "the user hive first";
    EXPECT_NE(userRegistryHive(), nullptr);
}

TEST_F(DiscoveryTest, SpecialFoldersFromTheRegistryWhenSwitchedOn)
{
    addontest::AddonMachine m;
    addontest::setRegistryString(false, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                 "AppData", "%USERPROFILE%/Roaming");
    const std::wstring shellFolder = fromUtf8(m.appData());
    const std::wstring registryFolder = fromUtf8(testenv::homeDir() + "/Roaming");
    struct Case {
        const char* oem; // contents of cfgs/oem.ini, null: none
        bool registry;
    };
    const std::string encTrue = "[Support]\n" + enc("GetWinSpecialFoldersFromReg") + "=" + enc("TRUE") + "\n";
    const Case cases[] = {
        {nullptr, false},
        {"[Support]\nGetWinSpecialFoldersFromReg=false\n", false},
        {"[Support]\nGetWinSpecialFoldersFromReg=TRUE\n", true},
        {"[support]\ngetwinspecialfoldersfromreg=True\n", true},
        {encTrue.c_str(), true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m.office() + "/cfgs/oem.ini");
        if (c.oem)
            testenv::writeFile(m.office() + "/cfgs/oem.ini", c.oem);
        EXPECT_EQ(specialFolder(shell::CSIDL_APPDATA), c.registry ? registryFolder : shellFolder)
            << (c.oem ? c.oem : "no oem.ini");
    }
    EXPECT_EQ(specialFolderFromRegistry(shell::CSIDL_PROFILE), fromUtf8(testenv::homeDir()));
    EXPECT_EQ(specialFolderFromRegistry(99), L"");
}

TEST_F(DiscoveryTest, ApplicationDataFolderIsKeptOnceKnown)
{
    addontest::AddonMachine m;
    const std::wstring first = fromUtf8(m.appData());
    EXPECT_EQ(appDataFolder(), first);
    setenv("XDG_DATA_HOME", (testenv::homeDir() + "/elsewhere").c_str(), 1);
    EXPECT_EQ(appDataFolder(), first);
}

TEST_F(DiscoveryTest, StorePackageFolder)
{
    addontest::AddonMachine m;
    unsetenv("IMGKIT_PACKAGE_FAMILY");
    EXPECT_FALSE(isStorePackage());
    resetDiscoveryState();
    setenv("IMGKIT_PACKAGE_FAMILY", "Tavrin.Office_8wekyb3d8bbwe", 1);
    EXPECT_TRUE(isStorePackage());

    // No registry value and no companion library: empty, and asked again next time.
    EXPECT_EQ(storeAppDataFolder(), L"");
    const std::string packageFolder = testenv::makeTempDir("package-roaming");
    setenv("ADDONSEEK_FAKE_PKG_APPDATA", packageFolder.c_str(), 1);
    std::filesystem::copy_file(ADDONSEEK_FAKE_PKGBRIDGE, m.office() + "/pkgbridge.dll");
    EXPECT_EQ(storeAppDataFolder(), fromUtf8(packageFolder)) << "from pkgbridge.dll";
    EXPECT_EQ(appDataFolder(), fromUtf8(packageFolder));

    resetDiscoveryState();
    addontest::setRegistryString(false, "Software\\Tavrin\\Office\\6.0\\Common\\uwp", "Appdata", "/srv/uwp-data");
    EXPECT_EQ(storeAppDataFolder(), L"/srv/uwp-data") << "the registry value comes first";
    unsetenv("IMGKIT_PACKAGE_FAMILY");
}

namespace {

int sameUserCase()
{
    const pid_t shellPid = addontest::startShell(testenv::makeTempDir("shell"), -1);
    security::Token token;
    int rc = 0;
    if (!findSessionShellToken(token))
        rc = 1;
    {
        ImpersonationScope scope;
        if (scope.impersonated() || security::isImpersonating())
            rc = 2;
    }
    addontest::stopShell(shellPid);
    return rc;
}

int otherUserCase()
{
    // The machine root is private to this user: the other user's shell runs from /tmp.
    char tmpl[] = "/tmp/addonseek-shell-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                          | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                          | std::filesystem::perms::others_exec);
    const pid_t shellPid = addontest::startShell(dir, 65534);
    int rc = 0;
    {
        ImpersonationScope scope;
        if (!scope.impersonated())
            rc = 1;
        else if (security::threadUserId() != 65534u)
            rc = 2;
    }
    if (rc == 0 && security::isImpersonating())
        rc = 3; // not reverted
    addontest::stopShell(shellPid);
    std::filesystem::remove_all(dir);
    return rc;
}

} // namespace

TEST(Impersonation, NothingToDoWhenAlreadyTheSessionsUser)
{
    const int rc = addontest::inOwnSession(sameUserCase);
    if (rc == 77)
        GTEST_SKIP() << "sessions here are login sessions: a test cannot make one of its own";
    EXPECT_EQ(rc, 0) << "1: no shell token found, 2: impersonated";
}

TEST(Impersonation, TakesTheShellUsersIdentityAndReverts)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changing identity needs root";
    const int rc = addontest::inOwnSession(otherUserCase);
    if (rc == 77)
        GTEST_SKIP() << "sessions here are login sessions: a test cannot make one of its own";
    EXPECT_EQ(rc, 0) << "1: no impersonation, 2: wrong identity, 3: not reverted";
}

// The last configuration source: the companion module's version resource, read through
// version.dll (a PE fixture of the platform tests plays the module).
TEST_F(DiscoveryTest, VersionResourceIsTheLastConfigurationSource)
{
    const std::string pe = testenv::testDataDir() + "/platform/version.dll";
    if (!std::filesystem::exists(pe))
        GTEST_SKIP() << "no PE fixture";
    const std::string dir = testenv::makeTempDir("office");
    std::filesystem::copy_file(pe, dir + "/vellite.dll");
    ProductConfigReader config(fromUtf8(dir));
    EXPECT_EQ(config.value(L"StringFileInfo/040904B0\\CompanyName"), L"Tavrin");
    EXPECT_EQ(config.value(L"Support/NotThere"), L"");
    EXPECT_FALSE(KFileVersionInfo(fromUtf8(ADDONSEEK_PROBE)).isValid()) << "an ELF file has no version resource";
}
