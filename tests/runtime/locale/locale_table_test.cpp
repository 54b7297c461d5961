// The built-in locale table: the rows callers depend on, that every ID and name leads back to
// its row, and that the committed table is what the generator makes of this machine's ICU.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>

#include "runtime/locale/locale.h"
#include "runtime/locale/locale_table.h"

using cor::locale::detail::LocaleRow;

namespace {

struct Telling {
    const char* name;
    unsigned id;
    int codePage;
    const char* script;
    const char* scripts;
    const char* crtName;
    const char* decimal;
    const char* thousands;
    const char* grouping;
    const char* native;
};

const Telling kTelling[] = {
    {"C", 0, 0, "", "", "C", ".", "", "", ""},
    {"de_DE", 1031, 1252, "Latn", "Latn;", "Deutsch_Deutschland.407", ",", ".", "\x03",
     "Deutsch (Deutschland)"},
    {"zh_CN", 2052, 936, "Hans", "Hani;Hans;", "Chinese (Simplified)_People's Republic of China.936",
     ".", ",", "\x03", "中文(中华人民共和国)"},
    {"af", 54, 1252, "Latn", "Latn;", "", "", "", "", "Afrikaans"},
    {"en_US", 1033, 1252, "Latn", "Latn;", "English_United States.1252", ".", ",", "\x03",
     "English (United States)"},
};

} // namespace

TEST(LocaleTable, TellingRowsAreExact)
{
    EXPECT_STREQ(cor::locale::detail::tableRows()[0].name, "C");
    for (const Telling& t : kTelling) {
        SCOPED_TRACE(t.name);
        const LocaleRow* row = cor::locale::detail::rowByName(QString::fromUtf8(t.name));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row, cor::locale::detail::rowById(t.id));
        EXPECT_STREQ(row->name, t.name);
        EXPECT_EQ(row->id, t.id);
        EXPECT_EQ(row->codePage, t.codePage);
        EXPECT_STREQ(row->script, t.script);
        EXPECT_STREQ(row->scripts, t.scripts);
        EXPECT_STREQ(row->crtName, t.crtName);
        EXPECT_STREQ(row->decimalPoint, t.decimal);
        EXPECT_STREQ(row->thousandsSeparator, t.thousands);
        EXPECT_STREQ(row->grouping, t.grouping);
        EXPECT_STREQ(row->nativeName, t.native);
    }
}

TEST(LocaleTable, EveryIdAndNameRoundTrips)
{
    const size_t n = cor::locale::detail::tableSize();
    ASSERT_GT(n, 300u);
    QSet<QString> names;
    for (size_t i = 0; i < n; ++i) {
        const LocaleRow& row = cor::locale::detail::tableRows()[i];
        SCOPED_TRACE(row.name);
        names.insert(QString::fromLatin1(row.name).toLower());
        EXPECT_EQ(size_t(names.size()), i + 1) << "duplicate name";
        EXPECT_EQ(cor::lang::toLCID(cor::lang::toName(row.id), 0xFFFFFFFFu), row.id);
        EXPECT_EQ(cor::locale::toLCID(cor::locale::toLocaleName(row.id), 0xFFFFFFFFu), row.id);
        // Neutral rows carry no punctuation and no C-runtime name.
        if (!QString::fromLatin1(row.name).contains(QLatin1Char('_')) && row.id != 0) {
            EXPECT_STREQ(row.decimalPoint, "");
            EXPECT_STREQ(row.crtName, "");
        }
    }
}

// Windows locale IDs that ICU maps without locale data of its own, the invariant locale and
// sort orders, which take their base locale's row under their own ID and name.
TEST(LocaleTable, LocalesWithoutIcuDataAndSortOrdersHaveRows)
{
    const std::pair<unsigned, const char*> rows[] = {
        {0x7f, "en_US_POSIX"},      {0x46d, "ba_RU"},         {0x465, "dv_MV"},
        {0x45a, "syr_SY"},          {0x45d, "iu_Cans_CA"},    {0x47c, "moh_CA"},
        {0x482, "oc_FR"},           {0x483, "co_FR"},         {0x47a, "arn_CL"},
        {0x85f, "tzm_Latn_DZ"},     {0x803, "ca_ES_valencia"}, {0x81a, "sr_Latn_CS"},
        {0xc1a, "sr_Cyrl_CS"},      {0x850, "mn_Mong_CN"},    {0x103b, "smj_NO"},
        {0x2409, "en_029"},         {0x10407, "de_DE_phoneb"}, {0x20804, "zh_CN_stroke"},
    };
    for (const auto& [id, name] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cor::locale::toLocaleName(id, QString()), QString::fromLatin1(name));
        EXPECT_EQ(cor::locale::toLCID(QString::fromLatin1(name), 0), id);
        const LocaleRow* row = cor::locale::detail::rowById(id);
        ASSERT_NE(row, nullptr);
        EXPECT_STRNE(row->nativeName, "");
    }
    // A sort order is its base locale's data, and the base keeps its name.
    const LocaleRow* phonebook = cor::locale::detail::rowById(0x10407);
    const LocaleRow* german = cor::locale::detail::rowById(1031);
    ASSERT_TRUE(phonebook && german);
    EXPECT_STREQ(phonebook->crtName, german->crtName);
    EXPECT_STREQ(phonebook->nativeName, german->nativeName);
    EXPECT_STREQ(phonebook->decimalPoint, german->decimalPoint);
    EXPECT_EQ(cor::locale::toLCID("de_DE", 0), 1031u);
    EXPECT_EQ(cor::locale::toLCID("zh_CN", 0), 2052u);
    EXPECT_TRUE(cor::locale::isSupported("ba_RU"));
}

// The environment's locale names lead to the table's rows.
TEST(LocaleTable, EnvironmentLocalesFindTheirRows)
{
    const std::pair<const char*, const char*> rows[] = {
        {"sr_RS.UTF-8", "sr_Cyrl_RS"}, {"sr_RS@latin", "sr_Latn_RS"}, {"uz_UZ.UTF-8", "uz_Latn_UZ"},
        {"ks_IN.UTF-8", "ks_Arab_IN"}, {"no_NO.UTF-8", "nb_NO"},     {"de_DE.UTF-8", "de_DE"},
    };
    unsetenv("LC_MESSAGES");
    for (const auto& [posix, name] : rows) {
        setenv("LC_ALL", posix, 1);
        EXPECT_EQ(cor::locale::userDefault(), QString::fromLatin1(name)) << posix;
        EXPECT_NE(cor::locale::userDefaultLCID(), 0x1000u) << posix;
    }
}

TEST(LocaleTable, CommittedTableIsWhatTheGeneratorWrites)
{
    const QString gen = QStringLiteral(IMGKIT_BINARY_DIR "/tools/locale-table/locale-table-gen");
    if (!QFile::exists(gen))
        GTEST_SKIP() << "generator not built (no ICU)";
    const std::pair<QStringList, const char*> outputs[] = {
        {{}, IMGKIT_SOURCE_DIR "/runtime/locale/locale_table_data.inc"},
        {{"--year-month"}, IMGKIT_SOURCE_DIR "/runtime/i18n/yearmonth_data.inc"},
    };
    for (const auto& [options, file] : outputs) {
        SCOPED_TRACE(file);
        QProcess p;
        p.start(gen, options + QStringList{QStringLiteral(IMGKIT_SOURCE_DIR "/tools/locale-table")});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QFile committed(QString::fromUtf8(file));
        ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
        EXPECT_TRUE(p.readAllStandardOutput() == committed.readAll())
            << "regenerate with: cmake --build <dir> --target regenerate-locale-table";
    }
}
