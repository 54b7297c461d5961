// The registry files: DES body cipher, list signature, decipher-and-parse stage with its
// nesting-depth check, params decoding.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/hex.h>

#include <string>
#include <vector>

#include "addonseek/ListSignature.h"
#include "addonseek/PluginRecord.h"
#include "addonseek/RegistryCipher.h"
#include "addonseek/RegistryDocument.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/XmlDepthGuard.h"
#include "tests/addonseek/addon_machine.h"
#include "tests/addonseek/xml_tree.h"
#include "tools/addon-registry/RegistryWriter.h"
#include "tools/addon-registry/TestSigningKey.h"

using namespace addonseek;
using addontest::treeDepth;

namespace {

const uint8_t* bytesOf(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string nested(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<plugin>";
    for (int i = 0; i < levels; ++i)
        s += "</plugin>";
    return s;
}

} // namespace

TEST(RegistryCipher, SixteenBytesEncipherToTwentyFourWithComplementPad)
{
    const std::string plain = "0123456789abcdeF"; // 16 bytes, last 'F'
    std::string body;
    ASSERT_TRUE(encipherRegistryBody(listKeyText(), plain, body));
    ASSERT_EQ(body.size(), 24u);
    std::string back;
    ASSERT_TRUE(decipherRegistryBody(listKeyText(), bytesOf(body), body.size(), back));
    ASSERT_EQ(back.size(), 24u);
    EXPECT_EQ(back.substr(0, 16), plain);
    EXPECT_EQ(back.substr(16), std::string(8, char(~'F')));
}

TEST(RegistryCipher, RefusesBodiesThatAreNotWholeBlocks)
{
    std::string body;
    ASSERT_TRUE(encipherRegistryBody(attributeKeyText(), "<plugin name=\"photo\"/>", body));
    std::string out;
    for (size_t n : {size_t(0), size_t(1), size_t(7), body.size() - 1}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(decipherRegistryBody(attributeKeyText(), bytesOf(body), n, out));
    }
    EXPECT_FALSE(decipherRegistryBody("short", bytesOf(body), body.size(), out));
}

// The list signature: the trailer signs the stored (enciphered) bytes through their MD5 text.
TEST(ListSignature, Cases)
{
    ADDONTEST_NEEDS_SIGNING_KEY();
    const std::string good = addonreg::signedListBytes("<plugins/>", addontest::signingKey());
    ASSERT_GT(good.size(), kListTrailerSize);
    const std::string& pub = listPublicKeyText();
    EXPECT_TRUE(verifyListBytes(good, pub));

    std::string upper = good;
    for (size_t i = upper.size() - kListTrailerSize; i < upper.size(); ++i)
        upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
    EXPECT_TRUE(verifyListBytes(upper, pub)) << "upper-case hexadecimal trailer";

    // Exactly 128 bytes: an empty body, whose digest is the MD5 text of nothing.
    const std::string emptySigned = addonreg::signListBody("", addontest::signingKey());
    ASSERT_EQ(emptySigned.size(), 128u);
    EXPECT_TRUE(verifyListBytes(emptySigned, pub));
    EXPECT_FALSE(verifyListBytes(emptySigned.substr(1), pub)) << "127 bytes";

    const size_t body = good.size() - kListTrailerSize;
    struct Change {
        const char* what;
        size_t at;
    };
    for (const Change& c : {Change{"first body byte", 0}, Change{"last (pad) byte of the body", body - 1},
                            Change{"a middle body byte", body / 2}}) {
        std::string bad = good;
        bad[c.at] = char(bad[c.at] ^ 0x01);
        EXPECT_FALSE(verifyListBytes(bad, pub)) << c.what;
    }
    std::string badTrailer = good;
    badTrailer[body + 5] = badTrailer[body + 5] == '0' ? '1' : '0';
    EXPECT_FALSE(verifyListBytes(badTrailer, pub)) << "changed trailer digit";

    std::string shortTrailer = good;
    shortTrailer[body] = 'x'; // 127 hexadecimal digits decode to fewer than 64 bytes
    shortTrailer[body + 1] = 'x';
    EXPECT_FALSE(verifyListBytes(shortTrailer, pub)) << "fewer than 128 hexadecimal digits";

    const std::string bodyBytes = good.substr(0, body);
    EXPECT_FALSE(verifyListBytes(bodyBytes + addonreg::signListBody(bodyBytes, addontest::otherSigningKeyHex()), pub))
        << "signed with another key";

    // A signature over the upper-case digest text.
    std::string digest = listDigestText(bodyBytes);
    for (char& ch : digest)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    CryptoPP::AutoSeededRandomPool rng;
    std::string der;
    CryptoPP::StringSource(addontest::signingKey(), true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
    CryptoPP::RSA::PrivateKey key;
    CryptoPP::StringSource src(der, true);
    key.Load(src);
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer signer(key);
    std::string sig, hex;
    CryptoPP::StringSource(digest, true, new CryptoPP::SignerFilter(rng, signer, new CryptoPP::StringSink(sig)));
    CryptoPP::StringSource(sig, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
    EXPECT_FALSE(verifyListBytes(bodyBytes + hex, pub)) << "signed over the upper-case digest";
}

TEST(ListSignature, BadKeyTextFailsQuietly)
{
    EXPECT_FALSE(verifySignatureText("zz", "abc", std::string(128, '0')));
    EXPECT_FALSE(verifySignatureText("", "abc", std::string(128, '0')));
}

TEST(RegistryDocument, ParsesTheDocumentAndIgnoresThePadAfterIt)
{
    const std::string body = addonreg::attributeFileBytes("<plugin name=\"photo\" version=\"1.0\"/>");
    TiXmlDocument doc;
    ASSERT_EQ(parseRegistryBody(attributeKeyText(), bytesOf(body), body.size(), doc), DocumentResult::Ok);
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_STREQ(doc.RootElement()->Attribute("version"), "1.0");
}

TEST(RegistryDocument, BadInputFailsCleanly)
{
    const std::string wrongKey = "01234567";
    const std::string good = addonreg::attributeFileBytes("<plugin name=\"photo\"/>");
    struct Case {
        const char* what;
        std::string bytes;
        DocumentResult expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", DocumentResult::BadBody},
        {"truncated", good.substr(0, good.size() - 3), DocumentResult::BadBody},
        {"resized", good + "x", DocumentResult::BadBody},
        {"not XML", addonreg::attributeFileBytes("just some text"), DocumentResult::BadXml},
        {"unterminated element", addonreg::attributeFileBytes("<plugin name=\"photo\""), DocumentResult::BadXml},
        {"cut inside a multi-byte sequence", addonreg::attributeFileBytes("<plugin name=\"\xE4"), DocumentResult::BadXml},
        {"100000 levels deep", addonreg::attributeFileBytes(nested(100000)), DocumentResult::TooDeep},
        {"65 levels deep", addonreg::attributeFileBytes(nested(65)), DocumentResult::TooDeep},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        EXPECT_EQ(parseRegistryBody(attributeKeyText(), bytesOf(c.bytes), c.bytes.size(), doc), c.expected) << c.what;
    }
    TiXmlDocument doc;
    EXPECT_NE(parseRegistryBody(wrongKey, bytesOf(good), good.size(), doc), DocumentResult::Ok) << "wrong key";
    EXPECT_EQ(parseRegistryBody(attributeKeyText(), bytesOf(addonreg::attributeFileBytes(nested(64))),
                                addonreg::attributeFileBytes(nested(64)).size(), doc),
              DocumentResult::Ok)
        << "64 levels are within the limit";
}

// The depth check never reports less than the parser reaches: documents whose quotes,
// comments, CDATA sections, declarations, entities or multi-byte sequences hide or fake
// tags. Where the parser builds a tree, its element depth is at most the scan's depth + 1
// (an innermost empty element adds a level without a nested parse).
TEST(XmlDepthGuard, FollowsTheParserOnTrickyText)
{
    const std::vector<std::string> docs = {
        "<a><b><c/></b></a>",
        "<a x=\"/>\"><a x=\"/>\"><a/></a></a>",
        "<a x='</a>'><b></b></a>",
        "<a><!-- </a><a> --><b><c></c></b></a>",
        "<a><![CDATA[</a>]]><b><c/></b></a>",
        "<?xml version=\"1.0>\"?><a><b/></a>",
        "<?xml version=\"1.0\"?><a><?xml version='</a>'?><b><c/></b></a>",
        "<a>&#x3c;/a&#x3e;<b><c/></b></a>",
        "<a>\xE0</a><b><c><d/></c></b></a>",
        "<a x=\"\xE0\">\"<b><c/></b></a>",
        "<!DOCTYPE a [<!ELEMENT a ANY>]><a><b/></a>",
        "<a><b></a></b>",
        "<a >< b/></a>",
        "<a\n\tx = \"1\" y='2'><b></b ></a>",
        "\xEF\xBB\xBF<a><b/></a>\xC1\xC1",
        "<a></a ><a><i><n/></i></a>",
        "<a><b></b\n\t></a><c><d><e/></d></c>",
    };
    for (const std::string& d : docs) {
        SCOPED_TRACE(d);
        std::vector<char> text(d.begin(), d.end());
        text.resize(text.size() + 17, '\0');
        const int scan = xmlNestingDepth(text.data(), 1000);
        ASSERT_GE(scan, 0);
        TiXmlDocument doc;
        doc.Parse(text.data(), nullptr, TIXML_ENCODING_UTF8);
        EXPECT_LE(treeDepth(&doc), scan + 1);
    }
    EXPECT_EQ(xmlNestingDepth("<a><b><c/></b></a>", 1000), 2);
    EXPECT_EQ(xmlNestingDepth(nested(5).c_str(), 4), -1);
}

TEST(PluginRecord, ReadsAttributesTrimmedAndContentInOrder)
{
    TiXmlDocument doc;
    doc.Parse("<plugin name=' photo ' version='1.0' type='codec' host='nimbo' params='aGVs#bG8='>"
              "<content><file path=' a.dll'/><file/><file path='b/c.so'/></content>"
              "<content><file path='d'/></content><other><file path='x'/></other></plugin>",
              nullptr, TIXML_ENCODING_UTF8);
    ASSERT_NE(doc.RootElement(), nullptr);
    PluginRecord r;
    r.url = L"kept";
    readPluginElement(*doc.RootElement(), r);
    EXPECT_EQ(r.name, L"photo");
    EXPECT_EQ(r.params, L"hello");
    EXPECT_EQ(r.url, L"kept") << "absent optional attributes leave the field alone";
    EXPECT_EQ(r.fileList(), L" a.dll;b/c.so;d");
}

TEST(PluginRecord, ParamsDecoding)
{
    struct Case {
        std::wstring in, out;
    };
    for (const Case& c : {Case{L"aGVsbG8=", L"hello"}, Case{L"  aGVs bG8  ", L"hello"},
                          Case{L"aGkAdGhlcmU=", L"hi"}, Case{L"aGVs=bG8=", L"hello"}, Case{L"", L""}, Case{L"5pel5pys", L"\u65e5\u672c"}}) {
        EXPECT_EQ(decodeParams(c.in), c.out);
    }
}
