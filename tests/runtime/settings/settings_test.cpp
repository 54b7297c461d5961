// Registry settings: native reads with the raw fallback, the common key, the product
// settings objects and the native type mapping.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QDateTime>
#include <QRect>
#include <QStringList>

#include "platform/registry/registry.h"
#include "runtime/core/cor.h"
#include "runtime/settings/settings.h"
#include "tests/common/office.h"

namespace {

const char kPath[] = "Software\\Test\\Values";

// A REG_BINARY value line holding "@Variant(<bytes>)" as UTF-16 text, as Qt stores a
// serialized value.
std::string variantLine(const char* name, const QByteArray& serialized)
{
    const QString text = QStringLiteral("@Variant(") + QString::fromLatin1(serialized.constData(), serialized.size()) + QLatin1Char(')');
    std::string line = std::string("\"") + name + "\"=hex:";
    char buf[8];
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        std::snprintf(buf, sizeof buf, "%s%02x,%02x", i ? "," : "", c & 0xFF, c >> 8);
        line += buf;
    }
    return line + "\n";
}

QByteArray serialize(const QVariant& v)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << v;
    return out;
}

// Big-endian 32-bit words, for hand-made streams.
QByteArray words(std::initializer_list<quint32> ws)
{
    QByteArray out;
    for (quint32 w : ws)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((w >> shift) & 0xFF));
    return out;
}

QVariant nestedList(int depth)
{
    QVariant v = QVariantList{1};
    for (int i = 1; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

} // namespace

TEST(CorSettings, QueryValueReadsEachRegistryType)
{
    runtimetest::importRegistry(
        "[HKEY_CURRENT_USER\\Software\\Test\\Values]\n"
        "\"empty\"=\"\"\n"
        "\"text\"=\"hello\"\n"
        "\"dword\"=dword:12345678\n"
        "\"negative\"=dword:ffffffff\n"
        "\"qword\"=hex(b):00,00,00,00,01,00,00,00\n"
        "\"expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\n"
        "\"binary\"=hex:41,00,42,00\n"
        "\"multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
        "\"big\"=hex(5):00,00,00,01\n"
        "\"odd\"=hex(9):01,02\n");
    const QVariant def(QStringLiteral("default"));
    struct Case {
        const char* name;
        QVariant expected;
    };
    const Case cases[] = {
        {"empty", QString("")},
        {"text", QString("hello")},
        {"dword", 305419896},
        {"negative", -1},
        {"qword", qint64(1) << 32},
        {"expand", QString("%HOME%")},
        {"binary", QString("AB")},
        {"big", 0x01000000},
        {"missing", def},
    };
    for (const Case& c : cases) {
        const QVariant v = cor::settings::queryValue(QSettings::UserScope, kPath, c.name, def);
        EXPECT_EQ(v, c.expected) << c.name << ": " << v.toString().toStdString();
    }
    EXPECT_EQ(cor::settings::queryValue(QSettings::UserScope, kPath, "empty", def).toString(), "")
        << "the raw read's empty string, not the default";
    // Found but not representable: an invalid variant, the default is not used.
    EXPECT_FALSE(cor::settings::queryValue(QSettings::UserScope, kPath, "multi", def).isValid());
    EXPECT_FALSE(cor::settings::queryValue(QSettings::UserScope, kPath, "odd", def).isValid());
    EXPECT_EQ(cor::settings::queryValue(QSettings::UserScope, "Software\\Missing", "x", def), def);
    EXPECT_EQ(cor::settings::queryString(QSettings::UserScope, kPath, "dword", "d"), "305419896");
}

TEST(CorSettings, ScopesSelectTheHiveAndWritesLandThere)
{
    cor::settings::setValue(QSettings::SystemScope, kPath, "where", QStringLiteral("machine"));
    cor::settings::setValue(QSettings::UserScope, kPath, "count", 7);
    EXPECT_EQ(cor::settings::queryValue(QSettings::SystemScope, kPath, "where").toString(), "machine");
    EXPECT_FALSE(cor::settings::queryValue(QSettings::UserScope, kPath, "where").isValid());
    reg::Key key;
    ASSERT_EQ(reg::openKey(reg::Key::currentUser(), kPath, reg::KEY_READ, key), reg::ERROR_SUCCESS);
    uint32_t count = 0;
    ASSERT_EQ(reg::queryDword(key, "count", count), reg::ERROR_SUCCESS) << "an int is written as REG_DWORD";
    EXPECT_EQ(count, 7u);
}

TEST(CorSettings, CommonRegValueReadsTheCommonKeyOfTheScope)
{
    runtimetest::importRegistry(
        "[HKEY_LOCAL_MACHINE\\Software\\Tavrin\\Office\\6.0\\Common]\n\"InstallRoot\"=\"/opt/tavrin/office6\"\n"
        "\"empty\"=\"\"\n"
        "[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n\"UserOnly\"=dword:00000005\n");
    EXPECT_EQ(cor::settings::queryCommonRegValue(QSettings::SystemScope, "InstallRoot").toString(),
              "/opt/tavrin/office6");
    EXPECT_EQ(cor::settings::queryCommonRegValue(QSettings::UserScope, "UserOnly").toInt(), 5);
    EXPECT_FALSE(cor::settings::queryCommonRegValue(QSettings::SystemScope, "UserOnly").isValid());
    EXPECT_EQ(cor::settings::queryCommonRegValue(QSettings::SystemScope, "empty", "d").toString(), "");
    EXPECT_EQ(cor::settings::queryCommonRegValue(QSettings::SystemScope, "none", "d").toString(), "d");
}

TEST(CorSettings, ProductSettingsPreferTheApplicationGroup)
{
    runtimetest::initSuite("viewer");
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office]\n\"key\"=\"common\"\n\"only\"=\"c\"\n"
                                "[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\viewer]\n\"key\"=\"app\"\n");
    EXPECT_EQ(cor::settings::queryString("key", "x", false), "app");
    EXPECT_EQ(cor::settings::queryString("only", "x", false), "c");
    EXPECT_EQ(cor::settings::queryString("none", "x", false), "x");
    EXPECT_EQ(cor::settings::queryString("key", "x", true), "app");

    cor::settings::setValue("written", QStringLiteral("a"), false);
    cor::settings::setValue("written", QStringList{"p", "q"}, true);
    EXPECT_EQ(cor::settings::queryString("written"), "a");
    EXPECT_EQ(cor::settings::queryStringList("written"), (QStringList{"a"}));
    reg::Key key;
    ASSERT_EQ(reg::openKey(reg::Key::currentUser(), "Software\\Tavrin\\Office", reg::KEY_READ, key),
              reg::ERROR_SUCCESS);
    reg::Value list;
    ASSERT_EQ(reg::queryValue(key, "written", list), reg::ERROR_SUCCESS);
    EXPECT_EQ(list.type, reg::REG_MULTI_SZ) << "the common write goes to the product key";
    EXPECT_EQ(list.multiText(), (std::vector<std::string>{"p", "q"}));
}

TEST(CorSettings, FreshReadsSeeOtherWritersAndTheMachineFallback)
{
    runtimetest::initSuite();
    EXPECT_EQ(cor::settings::queryString("late", "x"), "x");
    runtimetest::importRegistry("[HKEY_LOCAL_MACHINE\\Software\\Tavrin\\Office]\n\"late\"=\"machine\"\n");
    // Native settings of an organisation and product fall back to the machine hive.
    EXPECT_EQ(cor::settings::queryString("late", "x", true), "machine");
    EXPECT_EQ(cor::settings::queryString("late", "x", false), "machine");
}

TEST(CorSettings, WritesUseQtsRegistryTypesAndReadBack)
{
    struct Case {
        const char* name;
        QVariant written;
        uint32_t type;
        QVariant readBack; // through queryValue
    };
    const Case cases[] = {
        {"text", QString("plain"), reg::REG_SZ, QString("plain")},
        {"at", QString("@home"), reg::REG_SZ, QString("@home")},
        {"bytes", QByteArray("ab"), reg::REG_SZ, QByteArray("ab")},
        {"int", -5, reg::REG_DWORD, -5},
        {"uint", 7u, reg::REG_DWORD, 7},
        {"long", qint64(1) << 40, reg::REG_QWORD, qint64(1) << 40},
        {"bool", true, reg::REG_SZ, QString("true")},
        {"nul", QString(QChar(0)) + "x", reg::REG_BINARY, QString(QChar(0)) + "x"},
        // The native read of a list is not text, and the raw read refuses REG_MULTI_SZ.
        {"list", QStringList{"a", "b"}, reg::REG_MULTI_SZ, QVariant()},
        // An empty item cannot be REG_MULTI_SZ: Qt's "@Variant(...)" text as REG_BINARY.
        {"gap", QStringList{"a", ""}, reg::REG_BINARY, QString("@Variant(")},
    };
    for (const Case& c : cases) {
        cor::settings::setValue(QSettings::UserScope, kPath, c.name, c.written);
        reg::Key key;
        ASSERT_EQ(reg::openKey(reg::Key::currentUser(), kPath, reg::KEY_READ, key), reg::ERROR_SUCCESS);
        reg::Value stored;
        ASSERT_EQ(reg::queryValue(key, c.name, stored), reg::ERROR_SUCCESS) << c.name;
        EXPECT_EQ(stored.type, c.type) << c.name;
        const QVariant back = cor::settings::queryValue(QSettings::UserScope, kPath, c.name, "default");
        if (c.readBack == QVariant(QString("@Variant(")))
            EXPECT_TRUE(back.toString().startsWith("@Variant(")) << c.name;
        else
            EXPECT_EQ(back, c.readBack) << c.name;
    }
}

// Serialized values are read when they are whole; a count that cannot fit in the bytes
// that are left (a few bytes claiming 2^31 items) or nesting past the bound is an
// unreadable value, never an allocation of what the count claims.
TEST(CorSettings, SerializedValuesAreReadOnlyWhenTheirCountsFit)
{
    runtimetest::initSuite();
    struct Row {
        const char* name;
        QByteArray serialized;
        QStringList expected; // empty: unreadable
    };
    const QByteArray list = serialize(QStringList{"a", "b"});
    const Row rows[] = {
        {"list", list, {"a", "b"}},
        {"nested", serialize(QVariantList{"a", nestedList(20)}), {"a", ""}},
        {"bombList", words({11, 0x7FFFFFFF}), {}},
        {"bombVariantList", words({9, 0x7FFFFFFF, 2, 0}), {}},
        {"bombMap", words({8, 0x40000000}), {}},
        {"bombString", words({11, 1, 0x7FFFFFF0}), {}},
        {"bombBits", words({9, 1, 13, 0xFFFFFFFF}), {}},
        {"tooDeep", serialize(QVariantList{"a", nestedList(70)}), {}},
        {"cut", list.left(list.size() - 1), {}},
    };
    std::string text = "[HKEY_CURRENT_USER\\Software\\Tavrin\\Office]\n";
    for (const Row& r : rows)
        text += variantLine(r.name, r.serialized);
    runtimetest::importRegistry(text);
    for (const Row& r : rows)
        EXPECT_EQ(cor::settings::queryStringList(r.name), r.expected) << r.name;
}
