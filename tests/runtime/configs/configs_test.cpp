// The product configuration: the cipher, the plain and enciphered readers, the three
// sources with their fallback keys and caches, the getters and the raw profile read.
#include <gtest/gtest.h>

#include <QByteArray>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include "runtime/configs/configs.h"
#include "runtime/core/cor.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

using runtimetest::Entry;

namespace {

// Enciphers raw 16-byte blocks as the files hold them, to build cipher texts with any pad.
QString cipherOfBlocks(const QByteArray& plain)
{
    const QByteArray key = QByteArray::fromHex(IMGKIT_CONFIG_KEY);
    QByteArray data = plain;
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(reinterpret_cast<const CryptoPP::byte*>(key.constData()),
                                                       size_t(key.size()));
    aes.ProcessData(reinterpret_cast<CryptoPP::byte*>(data.data()),
                    reinterpret_cast<const CryptoPP::byte*>(data.constData()), size_t(data.size()));
    QByteArray b64 = data.toBase64();
    b64.replace('+', '_').replace('/', '-').replace('=', '.');
    return QString::fromLatin1(b64);
}

std::string path(const std::string& name)
{
    return runtimetest::officeDir() + "/cfgs/" + name;
}

} // namespace

TEST(ConfigCipher, RoundTripsAndAnswersEmptyOnEveryFault)
{
    for (const QString& text : {QStringLiteral("1"), QStringLiteral("sixteen bytes!!!"),
                                QStringLiteral("Grüße, 世界 and more than one block of text")}) {
        const QString cipher = cor::configs::encipherText(text);
        EXPECT_FALSE(cipher.contains('+') || cipher.contains('/') || cipher.contains('='));
        EXPECT_EQ(cor::configs::decipherText(cipher), text);
    }
    EXPECT_EQ(cor::configs::encipherText(QString()), QString());
    // 16 bytes of plain text get a whole block of padding.
    EXPECT_EQ(cor::configs::encipherText("sixteen bytes!!!").size(), 44);

    struct Case {
        const char* what;
        QString cipher;
        QString plain;
    };
    const QString good = cor::configs::encipherText("value");
    const Case cases[] = {
        {"last byte 16 of a 16-byte block", cipherOfBlocks(QByteArray(16, '\x10')), ""},
        {"pad equal to the length", cipherOfBlocks(QByteArray(15, 'a') + '\x10'), ""},
        {"pad 0 keeps up to the first zero", cipherOfBlocks(QByteArray("abc\0def", 7) + QByteArray(8, 'x') + '\0'), "abc"},
        {"pad 3 of 16", cipherOfBlocks(QByteArray("thirteen byte") + "\x03\x03\x03"), "thirteen byte"},
        {"pad bytes are not checked", cipherOfBlocks(QByteArray("thirteen byte") + "zz\x03"), "thirteen byte"},
        {"Base64 length not a multiple of 4", good.left(good.size() - 1), ""},
        {"character outside the alphabet", QString(good).replace(2, 1, '*'), ""},
        {"three pad characters", good.left(good.size() - 3) + "...", ""},
        {"decoded length not a multiple of 16", cor::configs::encipherText("x").left(20), ""},
        {"empty", "", ""},
        {"not Latin-1", QStringLiteral("ü") + good.mid(1), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cor::configs::decipherText(c.cipher), c.plain) << c.what;
}

TEST(KConfigsReader, ReadsEntriesGroupsAndArraysUpToTheFirstGap)
{
    testenv::writeFile(path("plain.ini"),
                       "[G]\nname=value\nempty=\nlist=a, b\nList[1]=one\nList[2]=two\nList[4]=four\n"
                       "broken line without equals\n[unclosed\n=no name\n");
    KConfigsReader reader(QString::fromStdString(path("plain.ini")), QString());
    EXPECT_EQ(reader.value("name", "G").toString(), "value");
    EXPECT_FALSE(reader.value("name", "").isValid());
    EXPECT_FALSE(reader.value("missing", "G").isValid());
    const QVariant empty = reader.value("empty", "G");
    EXPECT_TRUE(empty.isValid());
    EXPECT_FALSE(empty.isNull()) << "an empty entry is found, not absent";
    EXPECT_EQ(reader.value("list", "G").toStringList(), (QStringList{"a", "b"}));
    const QVariantList list = reader.array("List", "G");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].toString(), "two");
    EXPECT_TRUE(reader.array("Missing", "G").isEmpty());

    KConfigsReader inGroup(QString::fromStdString(path("plain.ini")), "G");
    EXPECT_EQ(inGroup.value("name", "").toString(), "value");
}

TEST(KCryptConfigsReader, DeciphersNamesValuesListsAndArrays)
{
    const QString e1 = cor::configs::encipherText("x"), e2 = cor::configs::encipherText("y");
    std::string text = runtimetest::iniText({{"G", "name", "secret"},
                                             {"G", "List[1]", "one"},
                                             {"G", "List[2]", "two"},
                                             {"G", "List[4]", "four"},
                                             {"G", "plain", "visible", false}});
    text += cor::configs::encipherText("pair").toStdString() + "=" + e1.toStdString() + ", "
        + e2.toStdString() + "\n";
    text += cor::configs::encipherText("bad").toStdString() + "=not*base64\n";
    testenv::writeFile(path("crypt.ini"), text);
    KCryptConfigsReader reader(QString::fromStdString(path("crypt.ini")), QString());
    EXPECT_EQ(reader.value("name", "G").toString(), "secret");
    EXPECT_FALSE(reader.value("plain", "G").isValid()) << "plain entries are not seen";
    EXPECT_EQ(reader.value("pair", "G").toStringList(), (QStringList{"x", "y"}));
    const QVariant bad = reader.value("bad", "G");
    EXPECT_TRUE(bad.isValid());
    EXPECT_EQ(bad.toString(), "") << "a value that fails to decipher reads as an empty string";
    const QVariantList list = reader.array("List", "G");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toString(), "one");
    EXPECT_EQ(list[1].toString(), "two");
    // Through the base class, as the product reader calls it.
    KConfigsReader& base = reader;
    EXPECT_EQ(base.value("name", "G").toString(), "secret");
}

TEST(KProductConfigsReader, SourcesDecideWhichFilesAreAsked)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Support", "AppStore", "true", false},
                           {"Product", "VersionID", "3"},
                           {"Product", "Both", "from oem"}});
    runtimetest::writeProduct({{"Product", "Both", "from product"}, {"Product", "Only", "product"}});
    KProductConfigsReader reader(QString::fromStdString(path("product.dat")),
                                 QString::fromStdString(path("oem.ini")));
    struct Case {
        const char* key;
        unsigned sources;
        const char* expected; // null: absent
    };
    const Case cases[] = {
        {"Support/AppStore", AllConfigFiles, "true"},
        {"Support/AppStore", OemEncrypted | ProductEncrypted, nullptr},
        {"Support/AppStore", OemPlain, "true"},
        {"Product/VersionID", OemEncrypted, "3"},
        {"Product/VersionID", OemPlain | ProductEncrypted, nullptr},
        {"Product/Both", AllConfigFiles, "from oem"},
        {"Product/Both", ProductEncrypted, "from product"},
        {"Product/Only", OemEncrypted | OemPlain, nullptr},
        {"Product/Only", AllConfigFiles, "product"},
        {"", AllConfigFiles, nullptr},
    };
    for (const Case& c : cases) {
        const QVariant v = reader.value(c.key, c.sources);
        if (c.expected)
            EXPECT_EQ(v.toString(), c.expected) << c.key << " " << c.sources;
        else
            EXPECT_TRUE(v.isNull()) << c.key << " " << c.sources;
    }
}

TEST(KProductConfigsReader, ApplicationGroupComesFirstAndCachesKeepSourcesApart)
{
    runtimetest::initSuite("viewer");
    runtimetest::writeOem({{"Product", "VersionID", "1"},
                           {"Product.viewer", "VersionID", "2"},
                           {"Product", "Shared", "group"},
                           {"Product.other", "Own", "other"}});
    KProductConfigsReader reader(QString::fromStdString(path("product.dat")),
                                 QString::fromStdString(path("oem.ini")));
    EXPECT_EQ(reader.value("Product/VersionID", AllConfigFiles).toString(), "1");
    EXPECT_EQ(reader.value("Product/VersionID", AllConfigFiles | AppGroup).toString(), "2") << "cached apart from AllConfigFiles alone";
    EXPECT_EQ(reader.value("Product/VersionID", AllConfigFiles).toString(), "1");
    // A key that names its application group is tried there, then in the plain group.
    EXPECT_EQ(reader.value("Product.viewer/Shared", AllConfigFiles | AppGroup).toString(), "group");
    EXPECT_EQ(reader.value("Product.other/Own", AllConfigFiles | AppGroup).toString(), "other");
    EXPECT_EQ(reader.value("Product.other/Own", AllConfigFiles).toString(), "other") << "without AppGroup the group is taken as written";
    EXPECT_TRUE(reader.value("Product/Own", AllConfigFiles | AppGroup).isNull()) << "the application group is Product.viewer";
}

TEST(KProductConfigsReader, FoundValuesStayForTheProcess)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Product", "VersionID", "1"}});
    KProductConfigsReader reader(QString::fromStdString(path("product.dat")),
                                 QString::fromStdString(path("oem.ini")));
    EXPECT_EQ(reader.value("Product/VersionID", AllConfigFiles).toString(), "1");
    EXPECT_TRUE(reader.value("Product/Late", AllConfigFiles).isNull());
    runtimetest::writeOem({{"Product", "VersionID", "5"}, {"Product", "Late", "now"}});
    EXPECT_EQ(reader.value("Product/VersionID", AllConfigFiles).toString(), "1") << "a found value stays for the process";
    // The settings object still holds what it parsed; a new reader sees the new file.
    KProductConfigsReader fresh(QString::fromStdString(path("product.dat")),
                                QString::fromStdString(path("oem.ini")));
    EXPECT_EQ(fresh.value("Product/Late", AllConfigFiles).toString(), "now");
}

TEST(KProductConfigsReader, LanguageKeysFollowTheUserLanguages)
{
    runtimetest::initSuite();
    for (const char* lang : {"zh_CN", "en_US", "ja_JP"})
        testenv::writeFile(runtimetest::officeDir() + "/mui/" + lang + "/lang.conf", "[Language]\n");
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office]\n\"languages\"=\"zh_CN;en_US\"\n");
    struct Case {
        std::vector<Entry> entries;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {{{"Support", "Help[zh_CN]", "zh"}, {"Support", "Help[en_US]", "en"}, {"Support", "Help", "plain"}},
         "Support/Help", "zh"},
        {{{"Support", "Help[en_US]", "en"}, {"Support", "Help", "plain"}}, "Support/Help", "en"},
        {{{"Support", "Help", "plain"}}, "Support/Help", "plain"},
        {{{"Support", "Help[ja_JP]", "ja"}, {"Support", "Help[zh_CN]", "zh"}}, "Support/Help[ja_JP]", "ja"},
        {{{"Support", "Help[zh_CN]", "zh"}, {"Support", "Help", "plain"}}, "Support/Help[ja_JP]", "plain"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new file name per case: Qt keeps parsed INI files by name, size and time.
        const std::string oem = path("oem-" + std::to_string(++n) + ".ini");
        testenv::writeFile(oem, runtimetest::iniText(c.entries));
        KProductConfigsReader reader(QString::fromStdString(path("product.dat")), QString::fromStdString(oem));
        EXPECT_EQ(reader.value(c.key, AllConfigFiles | AppGroup | LanguageKeys).toString(), c.expected) << c.key << " -> " << c.expected;
    }
}

TEST(KProductConfigsReader, ArraysWalkTheSourcesLikeValues)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Server", "List[1]", "a", false}, {"Server", "List[2]", "b", false}});
    runtimetest::writeProduct({{"Server", "List[1]", "p"}, {"Server", "Crypt[1]", "c1"}, {"Server", "Crypt[2]", "c2"},
                               {"Server", "Crypt[4]", "c4"}});
    KProductConfigsReader reader(QString::fromStdString(path("product.dat")),
                                 QString::fromStdString(path("oem.ini")));
    EXPECT_EQ(reader.array("Server/List", AllConfigFiles), (QVariantList{"a", "b"}));
    EXPECT_EQ(reader.array("Server/List", ProductEncrypted), (QVariantList{"p"}));
    EXPECT_EQ(reader.array("Server/Crypt", AllConfigFiles), (QVariantList{"c1", "c2"}));
    EXPECT_TRUE(reader.array("Server/None", AllConfigFiles).isEmpty());
    EXPECT_TRUE(reader.array("", AllConfigFiles).isEmpty());
}

TEST(CorConfigs, GettersReadTheOfficeFilesOemFirst)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Product", "VersionID", "42"}, {"Support", "On", "true"}, {"Support", "Off", "FALSE", false},
                           {"Product", "Name", "oem"}, {"Product", "List", "a, b", false}});
    runtimetest::writeProduct({{"Product", "Name", "product"}, {"Product", "Item[1]", "x"}});
    EXPECT_EQ(cor::configs::oemConfigFilePath().toStdString(), path("oem.ini"));
    EXPECT_EQ(cor::configs::productConfigFilePath().toStdString(), path("product.dat"));
    EXPECT_EQ(cor::configs::getCacertFilePath().toStdString(), path("cacert.pem"));
    EXPECT_EQ(cor::configs::getInt("Product/VersionID", AllConfigFiles), 42);
    EXPECT_EQ(cor::configs::getString("Product/Name", AllConfigFiles), "oem");
    EXPECT_TRUE(cor::configs::getBool("Support/On", AllConfigFiles));
    EXPECT_FALSE(cor::configs::getBool("Support/Off", AllConfigFiles));
    EXPECT_FALSE(cor::configs::getBool("Support/Missing", AllConfigFiles));
    EXPECT_EQ(cor::configs::getInt("Product/Name", AllConfigFiles), 0);
    EXPECT_EQ(cor::configs::getStringList("Product/List", AllConfigFiles), (QStringList{"a", "b"}));
    EXPECT_EQ(cor::configs::getArray("Product/Item", AllConfigFiles), (QVariantList{"x"}));
}

// The language list comes from the localisation family above; it is in place before any
// exported function runs, so a first call that is a getter walks the language keys too.
TEST(CorConfigs, AFirstCallThatIsAGetterWalksTheLanguageKeys)
{
    for (const char* lang : {"zh_CN", "en_US"})
        testenv::writeFile(runtimetest::officeDir() + "/mui/" + lang + "/lang.conf", "[Language]\n");
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office]\n\"languages\"=\"en_US;zh_CN\"\n");
    runtimetest::writeOem({{"Support", "Help[zh_CN]", "zh", false}, {"Support", "Help[en_US]", "en", false},
                           {"Support", "Help", "plain", false}});
    EXPECT_EQ(cor::configs::getString("Support/Help", AllConfigFiles | LanguageKeys), "en");
    EXPECT_EQ(cor::configs::getString("Support/Help", AllConfigFiles), "plain");
}

TEST(CorConfigs, RawConfigReadsThroughProfileStrings)
{
    runtimetest::writeOem({{"Support", "Enc", "oem secret"}, {"Support", "Plain", "plain text", false},
                           {"Support", "Both", "oem"}});
    runtimetest::writeProduct({{"Support", "Prod", "product secret"}, {"Support", "Both", "product"}});
    EXPECT_EQ(cor::configs::getRawConfig("Support/Enc"), "oem secret");
    EXPECT_EQ(cor::configs::getRawConfig("Support/Plain"), "plain text");
    EXPECT_EQ(cor::configs::getRawConfig("Support/Prod"), "product secret");
    EXPECT_EQ(cor::configs::getRawConfig("support/Both"), "oem") << "section names ignore case; oem.ini first";
    EXPECT_EQ(cor::configs::getRawConfig("Support/Missing"), "");
    EXPECT_EQ(cor::configs::getRawConfig("NoSlash"), "");
}

TEST(CorConfigs, MissingAndBrokenFilesAreEmptySources)
{
    runtimetest::initSuite();
    EXPECT_FALSE(cor::configs::getValue("Product/VersionID", AllConfigFiles).isValid());
    testenv::writeFile(path("product.dat"), std::string("\xff\xfe[\0P\0", 6) + "\n==\n[[x]\n=\n");
    testenv::writeFile(path("oem.ini"), "garbage\n[Product]\nVersionID\n");
    EXPECT_FALSE(cor::configs::getValue("Product/Other", AllConfigFiles | AppGroup | LanguageKeys).isValid());
    EXPECT_EQ(cor::configs::getRawConfig("Product/Other"), "");
}
