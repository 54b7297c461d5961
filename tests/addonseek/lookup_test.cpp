// The lookup: primary search, fallback search, default directory, and bad registry files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "addonseek/DiscoveryState.h"
#include "addonseek/ListSignature.h"
#include "addonseek/PluginLookup.h"
#include "addonseek/RegistryCipher.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/WideText.h"
#include "tests/addonseek/addon_machine.h"
#include "tests/common/fresh_machine.h"
#include "tools/addon-registry/RegistryWriter.h"
#include "tools/addon-registry/TestSigningKey.h"

using namespace addonseek;
using addontest::entry;

namespace {

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ADDONTEST_NEEDS_SIGNING_KEY();
        resetDiscoveryState(); // the machine empties the registry
    }
    std::string lookup() { return toUtf8(lookupPluginDirectory(L"photo", L"photo.dll", true)); }
    std::string poolDir(const std::string& v) { return m.pool() + "/photo_" + v; }

    addontest::AddonMachine m;
};

} // namespace

TEST_F(LookupTest, DirectoriesAreBuiltFromDiscovery)
{
    EXPECT_EQ(toUtf8(addonDirectory(AddonDirKind::List, true)), m.base() + "/addons/list/win-i386/6.0.0.1234/nimbo");
    EXPECT_EQ(toUtf8(addonDirectory(AddonDirKind::Pool, true)), m.pool());
    EXPECT_EQ(toUtf8(addonDirectory(AddonDirKind::Data, true)), m.base() + "/addons/data/win-i386");
    EXPECT_EQ(toUtf8(addonDirectory(AddonDirKind::Install, true)), m.office() + "/addons");
}

TEST_F(LookupTest, NoListGivesTheDefault)
{
    m.install("2.0");
    EXPECT_EQ(lookup(), m.defaultAnswer());
}

TEST_F(LookupTest, PrimaryVersionWithPluginFile)
{
    m.writeList({entry("2.0", "1.0")});
    m.install("2.0");
    m.install("1.0");
    EXPECT_EQ(lookup(), poolDir("2.0"));
}

TEST_F(LookupTest, PrimaryWithoutPluginFileFallsBackAndFallbackNeedsNoPluginFile)
{
    m.writeList({entry("2.0", "1.0")});
    m.install("2.0", {"codec.so"});
    m.install("1.0", {"codec.so"});
    EXPECT_EQ(lookup(), poolDir("1.0"));
}

TEST_F(LookupTest, EmptyPrimaryDirectoryFallsBack)
{
    m.writeList({entry("2.0", "1.0")});
    ASSERT_TRUE(testenv::writeFile(poolDir("2.0") + "/x", ""));
    std::remove((poolDir("2.0") + "/x").c_str());
    m.install("1.0");
    EXPECT_EQ(lookup(), poolDir("1.0"));
}

TEST_F(LookupTest, FallbackListDropsEmptyItemsAndKeepsOrder)
{
    EXPECT_EQ(splitText(L";1.5;;1.0;", L';', true), (std::vector<std::wstring>{L"1.5", L"1.0"}));
    m.writeList({entry("2.0", ";;1.5;;1.0;0.9;")});
    m.install("1.0");
    m.install("0.9");
    EXPECT_EQ(lookup(), poolDir("1.0")) << "1.5 is missing, 1.0 comes before 0.9";
    m.writeList({entry("2.0", ";;")});
    EXPECT_EQ(lookup(), m.defaultAnswer()) << "only empty items";
}

TEST_F(LookupTest, AbandonRefusedAsPrimaryAcceptedAsFallback)
{
    m.writeList({entry("2.0")});
    m.install("2.0", {"photo.dll"}, {{"abandon", "1"}});
    EXPECT_EQ(lookup(), m.defaultAnswer());
    m.writeList({entry("2.0", "2.0")});
    EXPECT_EQ(lookup(), poolDir("2.0"));
}

TEST_F(LookupTest, PrimaryRecordMustMatchNameAndVersion)
{
    m.writeList({entry("2.0")});
    addonreg::PoolVersion v{"photo", "2.0", addontest::kInstallTime, {"photo.dll"}};
    ASSERT_TRUE(addonreg::installPoolVersion(m.pool(), v));
    // Attribute files of another name and of another version in the 2.0 directory.
    for (const char* attr : {"<plugin name=\"Photo\" version=\"2.0\" type=\"codec\" host=\"nimbo\" time=\"2021-09-23 18:30:00\"><content><file path=\"photo.dll\"/></content></plugin>",
                             "<plugin name=\"photo\" version=\"2.0.0\" type=\"codec\" host=\"nimbo\" time=\"2021-09-23 18:30:00\"><content><file path=\"photo.dll\"/></content></plugin>",
                             "<plugin name=\"photo\" version=\"2.0\" type=\"codec\" host=\"nimbo\" time=\"2021-09-23 18:30:00\"/>"}) {
        ASSERT_TRUE(addonreg::writeAttributeFile(poolDir("2.0"), attr));
        EXPECT_EQ(lookup(), m.defaultAnswer()) << attr;
    }
}

TEST_F(LookupTest, ChangedInstalledFileRefusesTheDirectory)
{
    m.writeList({entry("2.0", "1.0")});
    m.install("2.0");
    m.install("1.0");
    ASSERT_TRUE(addonreg::setLocalWriteTime(poolDir("2.0") + "/photo.dll", "2021-09-23 18:30:02"));
    EXPECT_EQ(lookup(), poolDir("1.0"));
    ASSERT_TRUE(addonreg::setLocalWriteTime(poolDir("1.0") + "/photo.dll", "2021-09-24 00:00:00"));
    EXPECT_EQ(lookup(), m.defaultAnswer());
}

TEST_F(LookupTest, ListEntrySelection)
{
    const std::string expired = entry("3.0", "", {{"expired", "2000-01-01 00:00:00"}});
    const std::string other = addonreg::pluginElement(
        "plugin", {{"name", "photos"}, {"version", "4.0"}, {"type", "codec"}, {"host", "nimbo"}});
    const std::string upperElement = addonreg::pluginElement(
        "PLUGIN", {{"name", "photo"}, {"version", "2.0"}, {"type", "codec"}, {"host", "nimbo"}});
    const std::string noType = addonreg::pluginElement(
        "plugin", {{"name", "photo"}, {"version", "5.0"}, {"host", "nimbo"}});
    m.writeList({"<other name=\"photo\" version=\"6.0\"/>", other, expired, noType, upperElement, entry("1.0")});
    for (const char* v : {"1.0", "2.0", "3.0", "4.0", "5.0", "6.0"})
        m.install(v);
    EXPECT_EQ(lookup(), poolDir("2.0"));
}

TEST_F(LookupTest, DocumentElementAndListWideDistributionRule)
{
    m.install("2.0");
    const std::string xml = "<PLUGINS>" + entry("2.0") + "</PLUGINS>";
    ASSERT_TRUE(addonreg::writeSignedList(m.listFile(), xml, addontest::signingKey()));
    EXPECT_EQ(lookup(), poolDir("2.0")) << "PLUGINS in capitals";
    ASSERT_TRUE(addonreg::writeSignedList(m.listFile(), "<addons>" + entry("2.0") + "</addons>", addontest::signingKey()));
    EXPECT_EQ(lookup(), m.defaultAnswer()) << "another document element";

    m.writeList({entry("2.0")}, {{"include_dictnum", "1001"}});
    EXPECT_EQ(lookup(), m.defaultAnswer()) << "include rule without a distribution number";
    addontest::setRegistryString(true, "Software\\Tavrin\\Office\\6.0\\Common", "DistSrc", "1001");
    resetDiscoveryState();
    EXPECT_EQ(lookup(), poolDir("2.0")) << "distribution number from the machine hive";
}

// Bad plugin lists all give the default directory.
TEST_F(LookupTest, BadListsGiveTheDefault)
{
    m.install("2.0");
    const std::string xml = "<plugins>" + entry("2.0") + "</plugins>";
    const std::string good = addonreg::signedListBytes(xml, addontest::signingKey());
    ASSERT_FALSE(good.empty());
    m.writeListBytes(good);
    ASSERT_EQ(lookup(), poolDir("2.0"));

    std::string body7;
    ASSERT_TRUE(encipherRegistryBody(listKeyText(), xml, body7));
    body7.pop_back(); // not whole blocks, but signed as stored
    std::string wrongKeyBody;
    ASSERT_TRUE(encipherRegistryBody("Zz9!Zz9!", xml, wrongKeyBody));
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<plugins>";
    std::string huge = "<plugins>" + entry("2.0") + "<!--" + std::string(17u << 20, 'x') + "--></plugins>";

    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() - 1)},
        {"one byte more", good + "0"},
        {"only a trailer", good.substr(good.size() - 128)},
        {"127 bytes", good.substr(0, 127)},
        {"signed with another key", good.substr(0, good.size() - 128)
                                        + addonreg::signListBody(good.substr(0, good.size() - 128),
                                                                 addontest::otherSigningKeyHex())},
        {"body not whole blocks", body7 + addonreg::signListBody(body7, addontest::signingKey())},
        {"enciphered with another key", wrongKeyBody + addonreg::signListBody(wrongKeyBody, addontest::signingKey())},
        {"not XML", addonreg::signedListBytes("plugins, version 2.0", addontest::signingKey())},
        {"100000 levels deep", addonreg::signedListBytes(deep, addontest::signingKey())},
        {"larger than 16 MiB", addonreg::signedListBytes(huge, addontest::signingKey())},
    };
    for (const Case& c : cases) {
        m.writeListBytes(c.bytes);
        EXPECT_EQ(lookup(), m.defaultAnswer()) << c.what;
    }
}

TEST_F(LookupTest, BadAttributeFilesRefuseTheCandidate)
{
    m.writeList({entry("2.0", "1.0")});
    m.install("2.0");
    m.install("1.0");
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<plugin>";
    const std::string good = addonreg::attributeFileBytes(
        "<plugin name=\"photo\" version=\"2.0\" type=\"codec\" host=\"nimbo\" time=\"2021-09-23 18:30:00\">"
        "<content><file path=\"photo.dll\"/></content></plugin>");
    for (const std::string& bytes : {good.substr(0, good.size() - 1), good + "x", std::string(),
                                     addonreg::attributeFileBytes("not xml"), addonreg::attributeFileBytes(deep),
                                     std::string(17u << 20, 'x')}) {
        ASSERT_TRUE(testenv::writeFile(poolDir("2.0") + "/__attr.plg", bytes));
        EXPECT_EQ(lookup(), poolDir("1.0"));
    }
    ASSERT_TRUE(testenv::writeFile(poolDir("2.0") + "/__attr.plg", good));
    EXPECT_EQ(lookup(), poolDir("2.0"));
}

// A list whose pad bytes are wrong but which is signed as stored is still read: this reader
// keeps every deciphered byte and the parser stops after the document element.
TEST_F(LookupTest, PadBytesAreNotExamined)
{
    m.install("2.0");
    const std::string xml = "<plugins>" + entry("2.0") + "</plugins>ABCDEFG";
    std::string body;
    ASSERT_TRUE(encipherRegistryBody(listKeyText(), xml.substr(0, xml.size() - (xml.size() % 8)), body));
    body.resize(body.size() - 8); // drop the pad block: the last bytes are "ABCD..." now
    m.writeListBytes(body + addonreg::signListBody(body, addontest::signingKey()));
    EXPECT_EQ(lookup(), poolDir("2.0"));
}

// Files written earlier with the default keys (tests/data/addonseek) are still read.
TEST_F(LookupTest, CommittedRegistryIsRead)
{
    if (!ADDONSEEK_DEFAULT_KEYS)
        GTEST_SKIP() << "this build sets keys of its own";
    const std::string data = testenv::testDataDir() + "/addonseek";
    std::filesystem::create_directories(m.base());
    std::filesystem::copy(data + "/registry", m.base(), std::filesystem::copy_options::recursive);
    // The committed list is signed with the test key, which a default build does not trust:
    // its stored body is signed again with this build's key.
    const std::string committed = testenv::readFile(m.listFile());
    ASSERT_GT(committed.size(), kListTrailerSize);
    const std::string committedBody = committed.substr(0, committed.size() - kListTrailerSize);
    m.writeListBytes(committedBody + addonreg::signListBody(committedBody, addontest::signingKey()));
    ASSERT_TRUE(addonreg::setLocalWriteTime(poolDir("1.0") + "/photo.dll", addontest::kInstallTime));
    EXPECT_EQ(lookup(), poolDir("1.0"));

    // The plaintexts are the committed ones, byte for byte, before the pad.
    struct File {
        std::string path, key, plain;
        size_t trailer;
    };
    for (const File& f : {File{m.listFile(), listKeyText(), testenv::readFile(data + "/plugin.xml"), 128},
                          File{poolDir("1.0") + "/__attr.plg", attributeKeyText(),
                               testenv::readFile(data + "/attr.xml"), 0}}) {
        const std::string bytes = testenv::readFile(f.path);
        ASSERT_GT(bytes.size(), f.trailer);
        std::string plain;
        ASSERT_TRUE(decipherRegistryBody(f.key, reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size() - f.trailer, plain));
        EXPECT_EQ(plain.substr(0, f.plain.size()), f.plain) << f.path;
    }
}
