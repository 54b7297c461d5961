// cor::locale, cor::lang and the KLocale kinds: conversions, the recorded categories, the
// process state from the environment, number parsing and measurement units.
#include <gtest/gtest.h>

#include <QSettings>
#include <cstdlib>
#include <string>

#include "runtime/locale/klocale.h"
#include "runtime/locale/locale.h"
#include "runtime/settings/settings.h"

namespace {
bool localeInstalled(const char* name)
{
    locale_t l = newlocale(LC_ALL_MASK, name, locale_t(nullptr));
    if (l)
        freelocale(l);
    return l != nullptr;
}
} // namespace

TEST(LocaleNames, ConversionsBetweenIdsAndNames)
{
    const QString longName(10000, QLatin1Char('x'));
    EXPECT_EQ(cor::locale::toLCID(QStringLiteral("EN_us")), 1033u);
    EXPECT_EQ(cor::locale::toLCID(QStringLiteral("ZH_cn")), 2052u);
    EXPECT_EQ(cor::locale::toLCID(QStringLiteral("zh-CN"), 7), 7u); // "-" is not "_"
    EXPECT_EQ(cor::locale::toLCID(longName, 7), 7u);
    EXPECT_EQ(cor::locale::toLCID(QStringLiteral("zz_ZZ"), 7), 7u);
    EXPECT_EQ(cor::lang::toLCID(QStringLiteral("zh-CN")), 2052u);
    EXPECT_EQ(cor::lang::toLCID(QStringLiteral("zh_CN")), 2052u);
    EXPECT_EQ(cor::lang::toLCID(longName, 9), 9u);
    EXPECT_EQ(cor::lang::toName(2052), QStringLiteral("zh-CN"));
    EXPECT_EQ(cor::lang::toName(9242), QStringLiteral("sr-Latn-RS"));
    EXPECT_EQ(cor::lang::toName(0xABCDE, QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(cor::locale::toLocaleName(0xABCDE, QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(cor::locale::toLocaleName(1031), QStringLiteral("de_DE"));
    EXPECT_EQ(cor::locale::toNativeName(2052), QStringLiteral("中文(中华人民共和国)"));
    EXPECT_EQ(cor::lang::script(2052), QStringLiteral("Hans"));
    EXPECT_EQ(cor::lang::script(0, QStringLiteral("none")), QStringLiteral("none")); // "C" has no script
    EXPECT_EQ(cor::locale::nameSeparator(), QLatin1Char('_'));
    EXPECT_EQ(cor::lang::nameSeparator(), QLatin1Char('-'));
}

TEST(LocaleNames, CjkScriptIds)
{
    for (unsigned id : {17u, 1041u, 18u, 1042u, 2066u, 30724u, 2052u, 4u, 31748u, 3076u, 5124u, 4100u, 1028u})
        EXPECT_TRUE(cor::lang::isUseCJKScript(id)) << id;
    for (unsigned id : {0u, 1033u, 1031u, 1054u, 1066u})
        EXPECT_FALSE(cor::lang::isUseCJKScript(id)) << id;
}

TEST(LocaleNames, ValidAndSupported)
{
    EXPECT_TRUE(cor::locale::isValidLocale(QStringLiteral("C")));
    EXPECT_TRUE(cor::locale::isValidLocale(QStringLiteral("de_DE")));
    EXPECT_FALSE(cor::locale::isValidLocale(QStringLiteral("qq_QQ")));
    EXPECT_FALSE(cor::locale::isValidLocale(QString()));
    EXPECT_FALSE(cor::locale::isValidLocale(QString(10000, QLatin1Char('a'))));
    EXPECT_TRUE(cor::locale::isSupported(QStringLiteral("de_DE")));
    EXPECT_FALSE(cor::locale::isSupported(QStringLiteral("qq_QQ")));
    EXPECT_EQ(cor::locale::decimalPoint(QStringLiteral("de_DE")), QLatin1Char(','));
    EXPECT_EQ(cor::locale::decimalPoint(QStringLiteral("qq_QQ")), QChar(0));
    EXPECT_EQ(cor::locale::defaultLocale(), QStringLiteral("en_US"));
    EXPECT_EQ(cor::locale::defaultLCID(), 1033u);
}

TEST(LocaleState, CategoriesAreRecordedNotApplied)
{
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_FALSE(cor::locale::setLocale(6, QStringLiteral("de_DE")));
    EXPECT_FALSE(cor::locale::setLocale(-1, QStringLiteral("de_DE")));
    EXPECT_FALSE(cor::locale::setLocale(KLocaleCategory::Numeric, QStringLiteral("qq_QQ")));
    EXPECT_FALSE(cor::locale::setLocale(KLocaleCategory::Numeric, 0xABCDEu));
    EXPECT_EQ(cor::locale::getLocale(6), QString());

    EXPECT_TRUE(cor::locale::setLocale(KLocaleCategory::Numeric, QStringLiteral("de_DE")));
    EXPECT_TRUE(cor::locale::setLocale(KLocaleCategory::Numeric, QStringLiteral("DE_de")));
    EXPECT_EQ(cor::locale::getLocale(KLocaleCategory::Numeric), QStringLiteral("de_DE"));
    EXPECT_TRUE(cor::locale::setLocale(KLocaleCategory::Time, 2052u));
    EXPECT_EQ(cor::locale::getLocale(KLocaleCategory::Time), QStringLiteral("zh_CN"));
    // The number punctuation now follows the recorded Numeric name; the object does not change.
    EXPECT_EQ(cor::locale::decimalPoint(), QLatin1Char(','));
    EXPECT_EQ(cor::locale::currentLocale(), QStringLiteral("en_US"));
    EXPECT_EQ(cor::locale::getLocale(KLocaleCategory::All), QStringLiteral("en_US"));
}

TEST(LocaleState, CurrentLocaleFollowsTheEnvironment)
{
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* expected;
        unsigned lcid;
    } cases[] = {
        {"de_DE.UTF-8", "en_US.UTF-8", "de_DE", 1031},
        {"", "zh_CN.UTF-8", "zh_CN", 2052},
        {"", "C", "en_US", 1033}, // nothing set: the system's default
        {"", "qq_QQ.UTF-8", "", 0}, // a locale without ID: a row-less current locale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lang);
        setenv("LC_ALL", c.lcAll, 1);
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        cor::locale::clear();
        EXPECT_EQ(cor::locale::currentLocale(), QString::fromLatin1(c.expected));
        EXPECT_EQ(cor::locale::currentLCID(), c.lcid);
        EXPECT_EQ(cor::locale::getLocale(KLocaleCategory::Numeric), QString::fromLatin1(c.expected));
        EXPECT_EQ(cor::locale::userDefault(), QString::fromLatin1(c.expected));
        ASSERT_NE(cor::locale::C(), nullptr);
        EXPECT_EQ(cor::locale::C()->getLocale(KLocaleCategory::All), QStringLiteral("C"));
    }
    EXPECT_EQ(cor::locale::userDefaultLCID(), 0x1000u);
}

TEST(LocaleState, SetCurrentDoesNotTakeOwnership)
{
    KLocaleStd mine(QStringLiteral("de_DE"));
    EXPECT_TRUE(cor::locale::setCurrent(&mine));
    EXPECT_EQ(cor::locale::currentLCID(), 1031u);
    EXPECT_DOUBLE_EQ(cor::locale::toDouble("2,25"), 2.25);
    cor::locale::clear(); // must not delete `mine`
    EXPECT_NE(cor::locale::current(), &mine);
}

TEST(LocaleNumbers, ToDoubleFollowsTheLocalesDecimalPoint)
{
    struct Case {
        const char* text;
        const char* locale;
        double value;
        int consumed;
    } cases[] = {
        {"1,5", "de_DE", 1.5, 3},
        {"1,5", "en_US", 1.0, 1},
        {"1.5", "de_DE", 1.0, 1},  // the other point ends the number
        {"  -2,5e1x", "de_DE", -25.0, 8},
        {"1.234,5", "de_DE", 1.0, 1}, // no thousands separators, as the C runtime
        {"abc", "de_DE", 0.0, 0},
        {"3.75", "C", 3.75, 4},
        {"1,5", "qq_QQ", 1.0, 1}, // no row: the "C" handle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.locale);
        char* end = nullptr;
        EXPECT_DOUBLE_EQ(cor::locale::toDouble(c.text, &end, c.locale), c.value);
        EXPECT_EQ(end - c.text, c.consumed);
        const std::wstring wide(c.text, c.text + std::char_traits<char>::length(c.text));
        wchar_t* wend = nullptr;
        EXPECT_DOUBLE_EQ(cor::locale::toDouble(wide.c_str(), &wend, c.locale), c.value);
        EXPECT_EQ(wend - wide.c_str(), c.consumed);
    }
    char* end = reinterpret_cast<char*>(1);
    EXPECT_EQ(cor::locale::toDouble(static_cast<const char*>(nullptr), &end, "de_DE"), 0.0);
    EXPECT_EQ(end, nullptr);
}

TEST(LocaleNumbers, ObjectsParseWithTheirOwnPunctuation)
{
    KLocaleWin win(QStringLiteral("en_US"));
    EXPECT_TRUE(win.isValid());
    EXPECT_EQ(win.crtLocaleName(),
              localeInstalled("en_US.UTF-8") ? QStringLiteral("en_US.UTF-8") : QStringLiteral("C"));
    win.setDecimalPoint(QStringLiteral("#"));
    char* end = nullptr;
    const char text[] = "7#25.5";
    EXPECT_DOUBLE_EQ(win.toDoubleA(text, &end), 7.25);
    EXPECT_EQ(end - text, 4);
    KLocaleWin copy(win);
    EXPECT_DOUBLE_EQ(copy.toDoubleA("7#5", nullptr), 7.5);

    KLocaleStd std_(QStringLiteral("de_DE"));
    EXPECT_TRUE(std_.isValid());
    EXPECT_DOUBLE_EQ(std_.toDoubleA("1,5", &end), 1.5);
    EXPECT_DOUBLE_EQ(std_.toDoubleW(L"1.234,5", nullptr), 1234.5); // grouped, as the facet reads
    std_.setDecimalPoint(QStringLiteral(";"));
    EXPECT_DOUBLE_EQ(std_.toDoubleA("4;5", nullptr), 4.5);
    const char bad[] = "x1";
    EXPECT_EQ(std_.toDoubleA(bad, &end), 0.0);
    EXPECT_EQ(end, bad);
}

TEST(LocaleObjects, RowsAndCategories)
{
    const int crt[] = {2, 4, 5, 1, 3, 0};
    KLocale de(QStringLiteral("de_DE"));
    for (int c = 0; c < KLocaleCategory::Count; ++c) {
        EXPECT_EQ(de.crtCategory(c), crt[c]);
        EXPECT_EQ(de.getLocale(c), QStringLiteral("de_DE"));
        EXPECT_EQ(de.getLCID(c), 1031u);
    }
    EXPECT_EQ(de.crtCategory(6), 0);
    EXPECT_EQ(de.getLocale(6), QString());
    EXPECT_EQ(de.getLCID(-1), 0u);
    EXPECT_EQ(de.decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(de.thousandsSeparator(), QStringLiteral("."));
    EXPECT_EQ(de.grouping(), QString(QChar(3)));

    const KLocale none(QString(10000, QLatin1Char('z')));
    EXPECT_EQ(none.getLocale(KLocaleCategory::All), QString());
    EXPECT_EQ(none.getLCID(KLocaleCategory::All), 0u);
    EXPECT_EQ(none.decimalPoint(), QString());
}

TEST(LocaleUnits, TextsAndValidity)
{
    const char* texts[] = {"in", "cm", "mm", "pt"};
    for (int unit = 0; unit < 4; ++unit) {
        EXPECT_EQ(KLocale::localeMeasurementUnit2String(unit), QString::fromLatin1(texts[unit]));
        EXPECT_EQ(KLocale::string2LocaleMeasurementUnit(QString::fromLatin1(texts[unit])), unit);
        EXPECT_TRUE(KLocale::isValidMeasurementUnit(unit));
    }
    for (int unit : {-1, 4, 100}) {
        EXPECT_FALSE(KLocale::isValidMeasurementUnit(unit));
        EXPECT_EQ(KLocale::localeMeasurementUnit2String(unit), QString());
    }
    for (const char* text : {"", "MM", " mm", "inch"})
        EXPECT_EQ(KLocale::string2LocaleMeasurementUnit(QString::fromLatin1(text)), -1) << text;
}

TEST(LocaleUnits, SystemUnitFromTheUsersLocale)
{
    if (!localeInstalled("en_US.UTF-8") || !localeInstalled("de_DE.UTF-8"))
        GTEST_SKIP() << "en_US and de_DE not generated (tools/locales.sh)";
    const KLocale l;
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(l.systemMeasurementUnit(), KMeasurementUnit::Inch);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(l.systemMeasurementUnit(), KMeasurementUnit::Centimeter);
    setenv("LC_ALL", "qq_QQ.UTF-8", 1);
    EXPECT_EQ(l.systemMeasurementUnit(), KMeasurementUnit::Invalid);
}

TEST(LocaleUnits, SetUnitIsWrittenForTheUserAndReadBack)
{
    KLocale first;
    EXPECT_EQ(first.measurementUnit(), KMeasurementUnit::Invalid); // nothing configured
    first.setMeasurementUnit(KMeasurementUnit::Point);
    EXPECT_EQ(first.measurementUnit(), KMeasurementUnit::Point);
    const QString path = QStringLiteral("Software\\Tavrin\\Office\\%1\\%2\\Custom Application Settings")
                             .arg(QString(), QString());
    EXPECT_EQ(cor::settings::queryString(QSettings::UserScope, path, QStringLiteral("MeasurementUnit")),
              QStringLiteral("pt"));
    KLocale second; // nothing set on it: the registry value answers
    EXPECT_EQ(second.measurementUnit(), KMeasurementUnit::Point);
    second.setMeasurementUnit(KMeasurementUnit::Invalid);
    KLocale third;
    EXPECT_EQ(third.measurementUnit(), KMeasurementUnit::Invalid);
}
