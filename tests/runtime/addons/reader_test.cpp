// The runtime's reader of the add-on registry files: KDES, the list signature, the
// decipher-and-parse stage with its bounds, the list parser and the record rules.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDomDocument>

#include <string>

#include "addonseek/RegistryCipher.h"
#include "addonseek/RegistryKeys.h"
#include "runtime/addons/KDES.h"
#include "runtime/addons/pluginrecord.h"
#include "runtime/addons/pluginrules.h"
#include "runtime/addons/registryfile.h"
#include "tools/addon-registry/BuildSigningKey.h"
#include "tools/addon-registry/RegistryWriter.h"

using namespace cor::addons;

namespace {

QByteArray bytesOf(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

// The hexadecimal RSA PKCS#1 v1.5 / SHA-1 signature of `message` itself.
QByteArray signMessage(const QByteArray& message, const std::string& privateKeyHex)
{
    return bytesOf(addonreg::signText(message.toStdString(), privateKeyHex));
}

#define NEEDS_SIGNING_KEY()                                                                  \
    do {                                                                                     \
        if (addonreg::buildSigningKeyHex().empty())                                          \
            GTEST_SKIP() << "this build trusts a release key; its lists are signed elsewhere"; \
    } while (0)

} // namespace

TEST(KDES, SixteenBytesToTwentyFourAndBackAsTheRegistryWriterEnciphers)
{
    const QByteArray plain("0123456789abcdeF");
    QByteArray data = plain;
    cor::KDES des;
    ASSERT_TRUE(des.encrypt(attributeKeyText(), data));
    EXPECT_EQ(data.size(), 24);
    // The same bytes as addonseek's writer side: one format, two implementations.
    std::string peer;
    ASSERT_TRUE(addonseek::encipherRegistryBody(addonseek::attributeKeyText(), plain.toStdString(), peer));
    EXPECT_EQ(data, bytesOf(peer));
    cor::KDES copy = des; // a copy and a moved-to object work alike
    cor::KDES moved = std::move(des);
    QByteArray back = data;
    ASSERT_TRUE(copy.decrypt(attributeKeyText(), back));
    EXPECT_EQ(back, plain);
    back = data;
    ASSERT_TRUE(moved.decrypt(attributeKeyText(), back));
    EXPECT_EQ(back, plain);
}

TEST(KDES, BadInputFailsAndLeavesTheDataAsGiven)
{
    const QString key = QStringLiteral("Ab3$Ab3$");
    QByteArray good("a plaintext");
    cor::KDES des;
    ASSERT_TRUE(des.encrypt(key, good));
    // A body whose pad is wrong: the block of a plaintext ending in 'x', 'x' ... deciphers to
    // eight equal bytes with no complement before them.
    QByteArray unpadded("xxxxxxxx");
    {
        std::string raw;
        ASSERT_TRUE(addonseek::encipherRegistryBody(key.toStdString(), "xxxxxxxx", raw));
        unpadded = bytesOf(raw).left(8); // the first block alone: "xxxxxxxx"
    }
    struct Row {
        const char* what;
        QString key;
        QByteArray data;
        bool encrypt;
    } rows[] = {
        {"7-character key, encrypt", QStringLiteral("Ab3$Ab3"), QByteArray("data"), true},
        {"7-character key, decrypt", QStringLiteral("Ab3$Ab3"), good, false},
        {"empty data, encrypt", key, QByteArray(), true},
        {"empty data, decrypt", key, QByteArray(), false},
        {"not whole blocks", key, good.left(good.size() - 1), false},
        {"wrong key: the pad does not check", QStringLiteral("zzzzzzzz"), good, false},
        {"no complement before the run", key, unpadded, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QByteArray data = r.data;
        EXPECT_FALSE(r.encrypt ? des.encrypt(r.key, data) : des.decrypt(r.key, data));
        EXPECT_EQ(data, r.data);
    }
}

TEST(ListSignature, Cases)
{
    NEEDS_SIGNING_KEY();
    const std::string key = addonreg::buildSigningKeyHex();
    const QByteArray signedList = bytesOf(addonreg::signedListBytes("<plugins/>", key));
    ASSERT_EQ(signedList.size() % 8, 0);
    const QByteArray pub = listPublicKeyText();
    EXPECT_TRUE(verifyListBytes(signedList, pub));

    const int body = signedList.size() - 128;
    QByteArray upper = signedList.left(body) + signedList.mid(body).toUpper();
    EXPECT_TRUE(verifyListBytes(upper, pub)) << "either case of hexadecimal";
    QByteArray changed = signedList;
    changed[body - 1] = char(changed[body - 1] ^ 1); // an enciphered pad byte
    EXPECT_FALSE(verifyListBytes(changed, pub));
    EXPECT_FALSE(verifyListBytes(signedList.right(127), pub));
    QByteArray shortTrailer = signedList;
    shortTrailer[body] = 'x';
    EXPECT_FALSE(verifyListBytes(shortTrailer, pub));
    // 128 bytes: an empty body, signed over the MD5 text of nothing.
    const QByteArray emptyBody = bytesOf(addonreg::signListBody("", key));
    EXPECT_TRUE(verifyListBytes(emptyBody, pub));
    // Signed over the upper-case digest text: the message is the lower-case one.
    const QByteArray bodyBytes = signedList.left(body);
    const QByteArray overUpper = bodyBytes + signMessage(listDigestText(bodyBytes).toUpper(), key);
    EXPECT_TRUE(verifyListBytes(bodyBytes + signMessage(listDigestText(bodyBytes), key), pub));
    EXPECT_FALSE(verifyListBytes(overUpper, pub));
    EXPECT_FALSE(verifyListBytes(signedList, QByteArray("3030"))) << "a key that does not decode";
}

TEST(RegistryDocument, HostileBodiesFailCleanly)
{
    const auto enciphered = [](const std::string& plain) {
        return bytesOf(addonreg::attributeFileBytes(plain));
    };
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    std::string wide = "<plugin>";
    for (int i = 0; i < 5000; ++i)
        wide += "<c/>";
    wide += "</plugin>";
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
        "<plugin name=\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"/>";
    QByteArray padLess = enciphered("<plugin/>");
    padLess = padLess.left(8);
    const struct Row {
        const char* what;
        QByteArray body;
        ParseResult expected;
    } rows[] = {
        {"empty body", QByteArray(), ParseResult::BadBody},
        {"7 bytes", QByteArray("1234567"), ParseResult::BadBody},
        {"a block whose pad does not check", padLess, ParseResult::BadPad},
        {"100000 nested elements", enciphered(deep), ParseResult::TooDeep},
        {"more nodes than an attribute file has", enciphered(wide), ParseResult::TooLarge},
        {"entities expanding to a million characters", enciphered(laughs), ParseResult::BadXml},
        {"not XML", enciphered("plugin name=photo"), ParseResult::BadXml},
        {"text after the document element", enciphered("<plugin/><plugin/>"), ParseResult::BadXml},
        {"a good attribute file", enciphered("<?xml version=\"1.0\"?><x name=\"photo\"/>"), ParseResult::Ok},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QDomDocument doc;
        EXPECT_EQ(parseRegistryBody(attributeKeyText(), r.body, doc, 4096), r.expected);
    }
}

TEST(KPluginHelper, RootDefaultsStartEveryRecordAndTheElementOverwritesThem)
{
    const QByteArray xml =
        "<plugins version=\"9.9\" name=\"rootname\" type=\"roottype\" fallback_version=\"1.0\" url=\"root\""
        " include_dictNum=\"77\" include_dictnum=\"55\" has_dynamic_url=\"yes\" diff_update=\"d\""
        " check_filelist=\"a;b\">"
        "<plugin name=\"photo\" version=\"2.0\" fallback_version=\" 1.5;1.0 \""
        " url=\"http://h/$plugin_name$/$plugin_version$/$plugin_diffversion$x\" dynamic_url=\"no\">"
        "<content><file path=\" a.dll \"/><file/><file path=\"b\"/></content><content><file path=\"c\"/></content>"
        "<file path=\"ignored\"/></plugin>"
        "<!-- a comment is a record of defaults -->"
        "<other name=\"x\"/>"
        "<PLUGIN/>"
        "</plugins>";
    QDomDocument doc;
    ASSERT_EQ(parseRegistryText(xml, doc), ParseResult::Ok);
    const QList<PluginRecord> records = KPluginHelper::_doParseConfig(doc.documentElement());
    ASSERT_EQ(records.size(), 4);

    const PluginRecord& photo = records[0];
    EXPECT_EQ(photo.name, "photo");
    EXPECT_EQ(photo.type, "") << "the first five are always the element's";
    EXPECT_EQ(photo.fallbackVersion, "1.5;1.0") << "own attribute, trimmed";
    EXPECT_EQ(photo.url, "http://h/photo/2.0/x");
    EXPECT_EQ(photo.dynamicUrl, "no");
    EXPECT_EQ(photo.includeDictnum, "77") << "from include_dictNum; the list-wide include_dictnum is no default";
    EXPECT_EQ(photo.checkFilelist, "a;b");
    EXPECT_EQ(photo.fileList(), "a;b") << "check_filelist replaces the content list";
    EXPECT_EQ(photo.files, QStringList({" a.dll ", "b", "c"})) << "paths as written, in order";
    EXPECT_EQ(photo.diffUpdate, "") << "diff_update has no root default";

    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        const PluginRecord& d = records[i];
        EXPECT_EQ(d.name, "rootname");
        EXPECT_EQ(d.type, "roottype");
        EXPECT_EQ(d.version, "") << "version is never a default";
        EXPECT_EQ(d.url, "root") << "placeholders are replaced only in plugin elements";
        EXPECT_EQ(d.dynamicUrl, "yes");
        EXPECT_EQ(d.fallbackVersion, "1.0");
    }
    // A plugin element with no attributes of its own: the first five empty, the rest defaults.
    EXPECT_EQ(records[3].name, "");
    EXPECT_EQ(records[3].fallbackVersion, "1.0");
}

TEST(PluginRecord, ParamsAreBase64BytesTakenAsLatin1)
{
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {" Y2Fm6Q== ", "caf\xc3\xa9"},           // bytes c a f 0xE9: U+00E9 as Latin-1
        {"Y2F\n m6\t=Q==", "caf\xc3\xa9"},       // characters outside the alphabet skipped
        {"YWIAY2Q=", "ab"},                       // cut at the first zero byte
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(decodeParams(QString::fromUtf8(r.text)), QString::fromUtf8(r.expected)) << r.text;
}

TEST(PluginRules, HostDistributionExpiryAndVersions)
{
    EXPECT_EQ(compareVersions("11.1", "11.1.0.10000"), 0);
    EXPECT_EQ(compareVersions("11.2", "11.10"), -1);
    EXPECT_EQ(compareVersions("x.5", "0.4"), 1);

    const struct {
        const char* host;
        const char* app;
        bool expected;
    } hosts[] = {
        {"orrin:10.0-11.1;nimbo:11.1.0.9000-", "nimbo", true},
        {"common:10.0-", "pdf", true},          // "pdf" is a suite application here
        {"common:10.0-", "PELLAN", true},
        {"common:10.0-", "nimbo", false},
        {"nimbo:1-2-3", "nimbo", true},         // three pieces pass
        {"nimbo:12.0-", "nimbo", false},
        {"nimbo:-11.0", "nimbo", false},
        {"nimbo:11.1", "nimbo", true},          // equal over the shorter length
        {";; nimbo ;", "nimbo", true},
        {"orrin", "nimbo", false},
    };
    for (const auto& h : hosts)
        EXPECT_EQ(matchesHost(h.host, h.app, "11.1.0.10000"), h.expected) << h.host << " / " << h.app;

    const struct {
        const char* include;
        const char* exclude;
        const char* dist;
        bool expected;
    } dists[] = {
        {"", "", "", true},
        {"1001;2002", "1001;2002", "2002", false},
        {"1001", "", "", false},
        {"", "3", "", true},
        {"AbC", "", "abc", true},
    };
    for (const auto& d : dists)
        EXPECT_EQ(matchesDistribution(d.include, d.exclude, d.dist), d.expected)
            << d.include << " / " << d.exclude << " / " << d.dist;

    const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    EXPECT_TRUE(notExpired(QDateTime::currentDateTime().addSecs(3600).toString(fmt)));
    EXPECT_FALSE(notExpired(QDateTime::currentDateTime().addSecs(-3600).toString(fmt)));
    EXPECT_TRUE(notExpired("tomorrow"));

    // The runtime's order: the host rule before expiry, and every required field.
    PluginRecord r;
    r.name = "photo";
    r.version = "1";
    r.type = "codec";
    r.host = "orrin";
    const PluginEnvironment env{"", "11.1.0.1", "nimbo"};
    EXPECT_FALSE(isRecordUsable(r, false, env));
    EXPECT_TRUE(isRecordUsable(r, true, env));
    r.type.clear();
    EXPECT_FALSE(isRecordUsable(r, true, env));
}
