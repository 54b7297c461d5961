// Languages and translations on a fresh office directory: installed packs, fallback chains,
// the UI and user language orders, the MUI file lookup, localisation settings, identifier
// catalogues, hot keys, Qt catalogues through KTranslator and KAppTranslators, cached
// translations.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <string>

#include "runtime/core/cor.h"
#include "runtime/i18n/cachedtr.h"
#include "runtime/i18n/i18n.h"
#include "runtime/i18n/kmuisettings.h"
#include "runtime/i18n/ktranslator.h"
#include "runtime/i18n/l10n.h"
#include "runtime/locale/locale.h"
#include "runtime/settings/settings.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {

// Builds language packs, settings files and catalogues in the office directory and asks the i18n
// and l10n functions for them. pack() lays down a pack, put() adds files to it, and setLanguages()
// initialises the suite and stores the user's language list. Most tests follow that order, because
// several answers, such as the UI language, are kept after the first question. The stored list is
// widened by the packs' fallbacks, and files, settings and translations are then looked for along
// the widened list.
QString q(const std::string& s) { return QString::fromStdString(s); }

std::string muiRoot() { return runtimetest::officeDir() + "/mui"; }

// A language pack below office()/mui with its lang.conf.
std::string pack(const std::string& name, const std::string& langConf = "[Language]\n")
{
    const std::string dir = muiRoot() + "/" + name;
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function that returns a
    // string cannot do.
    EXPECT_TRUE(testenv::writeFile(dir + "/lang.conf", langConf));
    return dir;
}

// A failed write marks the test as failed, but ASSERT leaves this helper alone; the calling test
// carries on.
void put(const std::string& path, const std::string& text) { ASSERT_TRUE(testenv::writeFile(path, text)); }

// The user's configured languages (product setting "languages").
void setLanguages(const char* list)
{
    // Has to come before the setting is stored. The name given here is the application's, and the
    // l10n lookups use it to choose the file they read before common.cfg.
    runtimetest::initSuite(QStringLiteral("wps"));
    cor::settings::setValue(QStringLiteral("languages"), QString::fromLatin1(list), true);
}

QStringList l(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromUtf8(n);
    return out;
}

// Gives the raw bytes, so a test can cut or misplace a catalogue before writing it. The macro has
// to be a string literal, as it is joined to the slash at compile time.
std::string catalogue(const char* name) { return testenv::readFile(std::string(I18N_QM_DIR "/") + name); }

} // namespace

TEST(Languages, FallbackChains)
{
    // The spaces round the equals sign and at the end are there to be ignored: the name read has
    // to be zh_CN.
    pack("zh_TW", "[Language]\nFallBack = zh_CN \n");
    pack("zh_CN");
    pack("pt_BR");
    pack("aa_AA", "[Language]\nFallBack=bb_BB\n"); // a cycle of fallbacks ends
    pack("bb_BB", "[Language]\nFallBack=aa_AA\n");
    // zh_TW names zh_CN, and zh_CN names nothing, so the chain ends with the bare language of its
    // last pack: zh.
    EXPECT_EQ(cor::i18n::getFallbackLangList(l({"zh_TW"})), l({"zh_TW", "zh_CN", "zh"}));
    EXPECT_EQ(cor::i18n::getFallbackLangList(l({"pt_BR"})), l({"pt_BR", "pt"}));
    // bb_BB points back to aa_AA, which is already in the list, so the walk stops there and adds
    // bb.
    EXPECT_EQ(cor::i18n::getFallbackLangList(l({"aa_AA"})), l({"aa_AA", "bb_BB", "bb"}));
    // zh_CN is already present through zh_TW and is not repeated; the pt_BR chain simply follows.
    EXPECT_EQ(cor::i18n::getFallbackLangList(l({"zh_TW", "zh_CN", "pt_BR"})),
              l({"zh_TW", "zh_CN", "zh", "pt_BR", "pt"}));
    EXPECT_EQ(cor::i18n::getFallbackLangList({}), QStringList());
}

TEST(Languages, OverseasVersionsFallBackToEnglish)
{
    runtimetest::writeOem({{"Support", "OverseaVersion", "true", false}});
    pack("zh_CN");
    // The switch adds en_US at the very end. In the second list it is already in front, so nothing
    // is added.
    EXPECT_EQ(cor::i18n::getFallbackLangList(l({"zh_CN"})), l({"zh_CN", "zh", "en_US"}));
    EXPECT_EQ(cor::i18n::getFallbackLangList(l({"en_US", "zh_CN"})), l({"en_US", "en", "zh_CN", "zh"}));
}

TEST(Languages, InstalledPacksSkipOddAndUnusableDirectories)
{
    pack("en_US");
    pack("ja_JP");
    // This pack does have a lang.conf and is still left out, because the file itself says that it
    // cannot serve as a display language.
    pack("de_DE", "[Language]\nCanBeUsedAsDisplayLanguage=false\n");
    put(muiRoot() + "/fr_FR/readme.txt", "no lang.conf");
    put(muiRoot() + "/loose-file", "a file, not a pack");
    // Names with a space and a semicolon, of 200 letters or in another script must not upset the
    // listing. A semicolon also separates the names in the user's setting, yet here it belongs to
    // the name.
    pack("x y;z");
    pack(std::string(200, 'n'));
    pack("名前");
    const QStringList installed = cor::i18n::installedLanguages();
    EXPECT_TRUE(installed.contains(QStringLiteral("en_US")));
    EXPECT_TRUE(installed.contains(QStringLiteral("ja_JP")));
    EXPECT_TRUE(installed.contains(QStringLiteral("名前")));
    EXPECT_FALSE(installed.contains(QStringLiteral("de_DE")));
    EXPECT_FALSE(installed.contains(QStringLiteral("fr_FR")));
    EXPECT_FALSE(installed.contains(QStringLiteral("loose-file")));
    // Odd names are just names: asking for them walks nothing outside the packs.
    EXPECT_EQ(cor::i18n::getFilePath(QStringLiteral("lang.conf"), QStringLiteral("x y;z")),
              q(muiRoot() + "/x y;z/lang.conf"));
    EXPECT_EQ(cor::i18n::getFilePath(QStringLiteral("lang.conf"), QStringLiteral("../../etc")), QString());
}

TEST(Languages, DisableJapaneseHidesThePack)
{
    runtimetest::writeOem({{"Support", "DisableJapanese", "true", false}});
    pack("ja_JP");
    pack("en_US");
    EXPECT_EQ(cor::i18n::installedLanguages(), l({"en_US"}));
    // The user's one choice is the hidden pack. The order then falls to the installed en_US
    // instead of coming out empty.
    setLanguages("ja_JP");
    EXPECT_EQ(cor::i18n::userSettingLanguages(), l({"en_US", "en"}));
}

TEST(Languages, UiLanguagesPutOemFirstAndDefaultLast)
{
    pack("en_US");
    pack("de_DE");
    // The folder has to exist for OEM to head the list; the language tests without it get no such
    // entry.
    QDir().mkpath(q(runtimetest::officeDir() + "/oem"));
    // xx_XX has no pack and disappears, and no bare xx is left in its place.
    setLanguages("de_DE;xx_XX;en_US");
    EXPECT_EQ(cor::i18n::uiLanguages(), l({"OEM", "de_DE", "de", "en_US", "en", "default"}));
    EXPECT_EQ(cor::i18n::uiLanguage(), QStringLiteral("de_DE"));
    // Three views of one list: the user's languages leave out both OEM and default, languages()
    // keeps default at the end, and the hyphenated form drops it again.
    EXPECT_EQ(cor::i18n::userSettingLanguages(), l({"de_DE", "de", "en_US", "en"}));
    EXPECT_EQ(cor::i18n::languages(), l({"de_DE", "de", "en_US", "en", "default"}));
    EXPECT_EQ(cor::i18n::languages(HyphenName), l({"de-DE", "de", "en-US", "en"}));

    // A UI language chosen in the registry (a locale ID) wins, once recomputed.
    const QString local = QStringLiteral("Software\\Tavrin\\Office\\6.0\\Common\\Local");
    // 1033 is the locale ID of en_US and 1031, used below, that of de_DE.
    cor::settings::setValue(QSettings::SystemScope, local, QStringLiteral("UILanguage"), QStringLiteral("1033"));
    EXPECT_EQ(cor::i18n::uiLanguage(), QStringLiteral("de_DE")); // kept
    // Passing false computes the list anew. The registry's choice then replaces the configured
    // languages instead of joining them, so de_DE is gone.
    EXPECT_EQ(cor::i18n::uiLanguages(false), l({"OEM", "en_US", "en", "default"}));
    // The user's value goes before the machine's, which still says 1033.
    cor::settings::setValue(QSettings::UserScope, local, QStringLiteral("UILanguage"), QStringLiteral("1031"));
    EXPECT_EQ(cor::i18n::uiLanguage(false), QStringLiteral("de_DE"));
}

TEST(Languages, UiLanguagesWithoutAnyPack)
{
    // The file gives a build number but no languages, so the number has to be readable with no
    // pack installed.
    put(runtimetest::officeDir() + "/cfgs/setup.cfg", "[Version]\nVersion=10161\n");
    EXPECT_EQ(cor::i18n::languagePacksBuildNumber(), 10161u);
    setLanguages("de_DE");
    // default is an entry for file lookups and not a language. With nothing else in the list,
    // uiLanguage() is empty and the locale ID is 0.
    EXPECT_EQ(cor::i18n::uiLanguages(), l({"default"}));
    EXPECT_EQ(cor::i18n::uiLanguage(), QString());
    EXPECT_EQ(cor::i18n::language(), QString());
    EXPECT_EQ(cor::i18n::displayLCID(), 0u);
}

TEST(MuiFiles, LookupWalksTheLanguageOrder)
{
    pack("zh_TW", "[Language]\nFallBack=zh_CN\n");
    pack("zh_CN");
    pack("en_US");
    put(muiRoot() + "/zh_CN/res/a.txt", "zh_CN");
    put(muiRoot() + "/en_US/res/a.txt", "en_US");
    put(muiRoot() + "/default/res/a.txt", "default");
    put(muiRoot() + "/en_US/res/only-en.txt", "en");
    setLanguages("zh_TW;en_US");
    const QString a = QStringLiteral("res/a.txt");

    // zh_TW has no such file, so the lookup moves on to zh_CN, its fallback, before it tries
    // en_US.
    EXPECT_EQ(cor::i18n::getFilePath(a), q(muiRoot() + "/zh_CN/res/a.txt"));
    EXPECT_EQ(cor::i18n::getFilePaths(a), QStringList({q(muiRoot() + "/zh_CN/res/a.txt"),
                                                       q(muiRoot() + "/en_US/res/a.txt"),
                                                       q(muiRoot() + "/default/res/a.txt")}));
    EXPECT_EQ(cor::i18n::getFilePath(a, QStringLiteral("en_US")), q(muiRoot() + "/en_US/res/a.txt"));
    // Naming a language confines the search to its own chain: zh_TW, zh_CN, zh. The file in en_US
    // stays out of reach, although the user's list includes en_US.
    EXPECT_EQ(cor::i18n::getFilePath(QStringLiteral("res/only-en.txt"), QStringLiteral("zh_TW")), QString());
    EXPECT_EQ(cor::i18n::getFilePath(QStringLiteral("res/missing.txt")), QString());
    // A path into the Qt resources is not looked for in the packs. It comes back as a single res:
    // path, which the search paths set up by initMuiResource() can resolve.
    EXPECT_EQ(cor::i18n::getFilePaths(QStringLiteral(":/mui/x.png")), QStringList({QStringLiteral("res:/mui/x.png")}));
    EXPECT_EQ(cor::i18n::getLongFilePath(a),
              QStringLiteral("\\\\?\\") + q(muiRoot() + "/zh_CN/res/a.txt").replace(QLatin1Char('/'), QLatin1Char('\\')));
    // 1028 is zh_TW, the language chosen, even though the file above came from zh_CN.
    EXPECT_EQ(cor::i18n::displayLCID(), 1028u);
    EXPECT_TRUE(cor::i18n::initMuiResource());
    // One resource folder for each entry of the widened list, in the same order, with the resource
    // root last as a final resort.
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("res")),
              l({":/mui/zh_TW", ":/mui/zh_CN", ":/mui/zh", ":/mui/en_US", ":/mui/en", ":/mui/default", ":"}));

    // A base directory of one's own, with an OEM overlay in it.
    const std::string base = testenv::makeTempDir("base");
    put(base + "/zh_CN/res/a.txt", "base zh_CN");
    put(base + "/OEM/res/a.txt", "base oem");
    // The OEM folder goes before the language asked for. The single answer is the first of the
    // several that getMuiFiles() gives.
    EXPECT_EQ(cor::i18n::getMuiFile(q(base), a, QStringLiteral("zh_CN")), q(base + "/OEM/res/a.txt"));
    EXPECT_EQ(cor::i18n::getMuiFiles(q(base), a, QStringLiteral("zh_CN")),
              QStringList({q(base + "/OEM/res/a.txt"), q(base + "/zh_CN/res/a.txt")}));

    const std::string copy = testenv::makeTempDir("copy") + "/a.txt";
    EXPECT_TRUE(cor::i18n::copyFileTo(a, q(copy)));
    EXPECT_EQ(testenv::readFile(copy), "zh_CN");
    EXPECT_FALSE(cor::i18n::copyFileTo(QStringLiteral("res/missing.txt"), q(copy)));
    // The folders of the target are not created for the caller: a missing one makes the copy fail.
    EXPECT_FALSE(cor::i18n::copyFileTo(a, q(testenv::machineRoot() + "/no/such/dir/a.txt")));
    EXPECT_EQ(cor::i18n::getAllMuiFilePaths(a).size(), 2); // zh_CN and en_US are installed
}

TEST(L10n, SettingsAppFileFirstThenCommonAndMeasurementUnit)
{
    pack("zh_CN");
    pack("en_US");
    // The three files differ on purpose: FLAG is on in zh_CN and off in en_US, while ONLY_EN is 42
    // in the common file and 7 in the application's.
    put(muiRoot() + "/zh_CN/l10n/common.cfg", "[L10N]\nDEFAULT_MEASUREMENTUNIT=mm\nFLAG=on | false\n");
    put(muiRoot() + "/en_US/l10n/common.cfg", "[L10N]\nONLY_EN=42\nFLAG=false\nLIST[1]=a\nLIST[2]=b\n");
    put(muiRoot() + "/en_US/l10n/wps.cfg", "[L10N]\nONLY_EN=7\nEMPTY=\n");
    setLanguages("zh_CN;en_US");

    EXPECT_EQ(cor::l10n::getString(QStringLiteral("DEFAULT_MEASUREMENTUNIT")), QStringLiteral("mm"));
    EXPECT_EQ(cor::l10n::getInt(QStringLiteral("ONLY_EN")), 7); // the application's file first
    // There is no file for the application "other", so the value falls to common.cfg.
    EXPECT_EQ(cor::l10n::getInt(QStringLiteral("ONLY_EN"), QString(), QStringLiteral("other")), 42);
    EXPECT_EQ(cor::l10n::getUInt(QStringLiteral("ONLY_EN"), QStringLiteral("en_US"), QStringLiteral("other")), 42u);
    // zh_CN comes first in the user's list and its value counts as true. Naming en_US on the next
    // line reads that pack's false instead.
    EXPECT_TRUE(cor::l10n::getBool(QStringLiteral("FLAG")));
    EXPECT_FALSE(cor::l10n::getBool(QStringLiteral("FLAG"), QStringLiteral("en_US")));
    // A key that is there but empty reads as false, just like one that is missing.
    EXPECT_FALSE(cor::l10n::getBool(QStringLiteral("EMPTY")));
    EXPECT_FALSE(cor::l10n::getBool(QStringLiteral("MISSING")));
    // The numbered keys LIST[1] and LIST[2] are gathered into one array, in the order of their
    // numbers.
    EXPECT_EQ(cor::l10n::getArray(QStringLiteral("LIST")), QVariantList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(cor::l10n::getValue(QStringLiteral("MISSING")).isNull());

    // Nothing in the registry and the product does not follow the system: the setting.
    EXPECT_EQ(cor::locale::measurementUnit(), KMeasurementUnit::Millimeter);
    // A unit chosen explicitly goes before the mm that the zh_CN settings give.
    cor::locale::setMeasurementUnit(KMeasurementUnit::Inch);
    EXPECT_EQ(cor::locale::measurementUnit(), KMeasurementUnit::Inch);
}

TEST(L10n, BoolWords)
{
    // The words are split at the bars and trimmed at their ends, and case does not matter. One on
    // or true among them is enough, wherever it stands: " off|on " is true. Spaces within a word
    // are kept, so "tru e" matches nothing, and neither does yes.
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"on | false", true}, {"", false}, {"TRUE", true}, {" off|on ", true},
                 {"false", false},     {"yes", false}, {"|||", false}, {"tru e|of f", false}};
    for (const Case& c : cases)
        EXPECT_EQ(cor::l10n::parseBool(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(L10n, KMuiSettingsCachesAnswersAndAbsence)
{
    pack("en_US");
    put(muiRoot() + "/en_US/x.cfg", "[G]\nK=1\n");
    setLanguages("en_US");
    KMuiSettings settings(QStringLiteral("x.cfg"), QStringLiteral("G"));
    EXPECT_EQ(settings.value(QStringLiteral("K")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("NONE"), 5).toInt(), 5);
    // Rewriting the file changes nothing for this object. It remembers that NONE was absent, not
    // the default it returned: the first call gave 5, and the next gives its own default, 6, and
    // not the 3 now in the file.
    put(muiRoot() + "/en_US/x.cfg", "[G]\nK=2\nNONE=3\n");
    EXPECT_EQ(settings.value(QStringLiteral("K")).toInt(), 1);       // cached
    EXPECT_EQ(settings.value(QStringLiteral("NONE"), 6).toInt(), 6); // cached as absent
}

TEST(Catalogues, IdentifierTextsAndHotKeys)
{
    pack("zh_CN");
    pack("en_US");
    put(muiRoot() + "/zh_CN/config/idstr.cfg", "[General]\nid.save=保存\n");
    put(muiRoot() + "/en_US/config/idstr.cfg", "[General]\nid.save=Save\nid.quit=Quit\n");
    put(muiRoot() + "/zh_CN/config/hotkeylettermap.cfg", "[HotKeyLetterMap]\nS=Ş\nC=X\n");
    setLanguages("zh_CN;en_US");

    EXPECT_EQ(cor::i18n::trId(QStringLiteral("id.save")), QStringLiteral("保存"));
    // The fallback works for each text and not for the whole file: zh_CN has a catalogue but no
    // id.quit, so en_US supplies it.
    EXPECT_EQ(cor::i18n::trId(QStringLiteral("id.quit")), QStringLiteral("Quit"));
    EXPECT_TRUE(cor::i18n::trId(QStringLiteral("id.none")).isNull());
    const char* id = "id.quit";
    const ushort* p = cor::kCachedTrId(id);
    EXPECT_EQ(QString::fromUtf16(p), QStringLiteral("Quit"));
    // The same address has to come back, not just the same text, so a caller may compare or hold
    // on to the pointer.
    EXPECT_EQ(cor::kCachedTrId(id), p);

    // Whole keys are replaced, not letters inside a name: S becomes Ş, but Ctrl keeps its C
    // although the map turns C into X.
    EXPECT_EQ(cor::l10n::translateShortcut(QStringLiteral("Ctrl+S")), QStringLiteral("Ctrl+Ş"));
    // The last plus is the key itself and not a separator; splitting at every plus would lose it.
    EXPECT_EQ(cor::l10n::translateShortcut(QStringLiteral("Ctrl++")), QStringLiteral("Ctrl++"));
    EXPECT_EQ(cor::l10n::translateShortcut(QStringLiteral("C+Shift")), QStringLiteral("X+Shift"));
    // Here each letter is looked up by itself: S gives Ş, C gives X, and a has no entry and stays.
    EXPECT_EQ(cor::l10n::translateHotKey(QStringLiteral("SCa")), QStringLiteral("ŞXa"));
}

TEST(Catalogues, WithoutMapsEverythingStays)
{
    // With no map installed the shortcut comes back as it was, whereas an unknown identifier gives
    // a null text.
    EXPECT_EQ(cor::l10n::translateShortcut(QStringLiteral("Ctrl+S")), QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(cor::i18n::trId(QStringLiteral("id.save")).isNull());
}

namespace {
// Global because a Qt message handler is a plain function and is given no data of the caller's.
QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}
} // namespace

TEST(Translators, KTranslatorLoadsInOrderAndSurvivesBadFiles)
{
    const std::string dir = testenv::makeTempDir("qm");
    put(dir + "/zh.qm", catalogue("app_zh_CN.qm"));
    put(dir + "/en.qm", catalogue("app_en_US.qm"));
    // Broken files made from real bytes: one cut in half, one reduced to its first 16 bytes, one
    // of 300 equal bytes and one with nothing in it.
    const std::string good = catalogue("app_zh_CN.qm");
    put(dir + "/truncated.qm", good.substr(0, good.size() / 2));
    put(dir + "/header-only.qm", good.substr(0, 16));
    put(dir + "/garbage.qm", std::string(300, '\xA5'));
    put(dir + "/empty.qm", "");

    g_warnings.clear();
    // Put in place just for the load and taken out right after, so that warnings from the later
    // steps are not collected.
    const QtMessageHandler old = qInstallMessageHandler(collect);
    KTranslator t;
    EXPECT_TRUE(t.isEmpty());
    // Names may come with or without .qm; the warning for "missing" shows the ending added.
    t.appendTrans(q(dir), {QStringLiteral("missing"), QStringLiteral("garbage.qm"), QStringLiteral("empty"),
                           QStringLiteral("truncated"), QStringLiteral("header-only")});
    qInstallMessageHandler(old);
    // Only the file that does not exist is reported. The four unusable ones pass without a
    // warning, and none of them yields a translation.
    EXPECT_EQ(g_warnings, QStringList({QStringLiteral("KTranslator: Can not load qm file! path: ") +
                                       q(dir + "/missing.qm")}));
    EXPECT_TRUE(t.translate("Demo", "Hello").isNull());

    // The order of the names is the order of the search: zh answers Hello, and Quit, which it
    // lacks, comes from en.
    t.appendTrans(q(dir), {QStringLiteral("zh"), QStringLiteral("en.qm")});
    EXPECT_FALSE(t.isEmpty());
    EXPECT_EQ(t.translate("Demo", "Hello"), QStringLiteral("你好"));
    EXPECT_EQ(t.translate("Demo", "Quit"), QStringLiteral("Quit (en)"));
    EXPECT_TRUE(t.translate("Hello").isNull()); // no context
    // Removal goes by directory and takes out every catalogue loaded from it at once.
    t.removeTrans(q(dir));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(t.translate("Demo", "Hello").isNull());
}

TEST(Translators, MostPreferredLanguageAnswersFirst)
{
    put(pack("zh_CN") + "/app.qm", catalogue("app_zh_CN.qm"));
    put(pack("en_US") + "/app.qm", catalogue("app_en_US.qm"));
    setLanguages("zh_CN;en_US");

    KAppTranslators translators;
    EXPECT_TRUE(translators.setup({QStringLiteral("app")}));
    EXPECT_TRUE(translators.isInstalled());
    // Asked through Qt and not through the object, so this also proves that setup() installed the
    // translators on the application.
    EXPECT_EQ(QCoreApplication::translate("Demo", "Hello"), QStringLiteral("你好"));
    EXPECT_EQ(QCoreApplication::translate("Demo", "Quit"), QStringLiteral("Quit (en)"));
    // ASSERT, because the result is used as a pointer further down. A language that is not loaded
    // gives null.
    ASSERT_NE(translators.tranlator(QStringLiteral("en_US")), nullptr);
    EXPECT_EQ(translators.tranlator(QStringLiteral("xx")), nullptr);

    // A cached translation keeps the first length variant and its pointer.
    static const char ctx[] = "Demo";
    static const char src[] = "Long";
    const ushort* p = cor::kCachedTr(ctx, src);
    EXPECT_EQ(QString::fromUtf16(p), QStringLiteral("很长的文字"));
    EXPECT_EQ(cor::kCachedTr(ctx, src), p);

    // Extra catalogues below path + language; "/" is ignored.
    const std::string extra = testenv::makeTempDir("extra") + "/";
    // The zh_CN catalogue is filed under en_US so that its text for Save can be told apart: the
    // en_US translator has none of its own.
    put(extra + "en_US/more.qm", catalogue("app_zh_CN.qm"));
    g_warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler(collect);
    translators.installTranslation(QStringLiteral("/"), {QStringLiteral("more")});
    translators.installTranslation(QStringLiteral("\\"), {QStringLiteral("more")});
    translators.installTranslation(QString(), {QStringLiteral("more")});
    qInstallMessageHandler(old);
    EXPECT_EQ(g_warnings, QStringList()); // not even tried
    EXPECT_EQ(translators.tranlator(QStringLiteral("en_US"))->translate("Demo", "Save"), QString());
    translators.installTranslation(q(extra), {QStringLiteral("more")});
    EXPECT_EQ(translators.tranlator(QStringLiteral("en_US"))->translate("Demo", "Save"), QStringLiteral("保存"));
    // Takes the same path text as the installation, and Save goes back to having no translation.
    translators.uninstallTranslation(q(extra));
    EXPECT_EQ(translators.tranlator(QStringLiteral("en_US"))->translate("Demo", "Save"), QString());

    translators.reset();
    EXPECT_FALSE(translators.isInstalled());
    // With the translators gone, Qt hands back the source text.
    EXPECT_EQ(QCoreApplication::translate("Demo", "Hello"), QStringLiteral("Hello"));
}

TEST(L10n, CorClearEmptiesTheSettingsCachesAndTheLocaleState)
{
    pack("en_US");
    put(muiRoot() + "/en_US/l10n/common.cfg", "[L10N]\nK=1\n");
    put(muiRoot() + "/en_US/config/hotkeylettermap.cfg", "[HotKeyLetterMap]\nS=1\n");
    // Also initialises the suite, without which clear() would run no hooks and leave the caches
    // full.
    setLanguages("en_US");
    // These first reads fill the caches; without them the rewritten files would be read straight
    // away and nothing could be shown.
    EXPECT_EQ(cor::l10n::getInt(QStringLiteral("K")), 1);
    EXPECT_EQ(cor::l10n::translateHotKey(QStringLiteral("S")), QStringLiteral("1"));
    // Fixes the user's locale for the last check, where the German one set below has to give way
    // to it.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    cor::locale::setCurrent(cor::locale::createLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(cor::locale::currentLCID(), 1031u);

    put(muiRoot() + "/en_US/l10n/common.cfg", "[L10N]\nK=2\n");
    put(muiRoot() + "/en_US/config/hotkeylettermap.cfg", "[HotKeyLetterMap]\nS=2\n");
    EXPECT_EQ(cor::l10n::getInt(QStringLiteral("K")), 1); // kept until cleared
    cor::clear();
    // The settings can be read after clear() without a new init; the caches simply fill again from
    // the files.
    EXPECT_EQ(cor::l10n::getInt(QStringLiteral("K")), 2);
    EXPECT_EQ(cor::l10n::translateHotKey(QStringLiteral("S")), QStringLiteral("2"));
    EXPECT_EQ(cor::locale::currentLCID(), 1033u); // set up again from the user's locale
}
