// cor::onlineparams and cor::abtest: the two parameter files, read once per process (each
// test is a process of its own), their failure counters, and the A/B test plans.
#include <gtest/gtest.h>

#include <QDir>

#include "runtime/core/cor.h"
#include "runtime/dirs/dirs.h"
#include "runtime/onlineparams/abtest.h"
#include "runtime/onlineparams/onlineparams.h"
#include "runtime/onlineparams/paramsfile.h"
#include "runtime/product/product.h"
#include "runtime/settings/settings.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {

// The hive is left out because counter() passes the scope separately; a test that imports this key
// as registry text puts HKEY_CURRENT_USER in front itself.
const char kCounterKey[] = "SOFTWARE\\Tavrin\\Office\\6.0\\orrincloudsvr\\OnlineConfig";

// The default of 0 makes an absent counter read as zero, so tests can expect 0 without seeding the
// registry first.
int counter(const char* name)
{
    return cor::settings::queryValue(QSettings::UserScope, kCounterKey, name, 0).toInt();
}

// The suite identity is set before the path is asked for, and the cfg folder is made because the
// write needs it. The function has to stay void: ASSERT_TRUE returns from the helper alone, so a
// failed write is recorded while the calling test runs on.
void writeLocal(const std::string& text)
{
    runtimetest::initSuite();
    QDir().mkpath(cor::dirs::officeHome() + "/cfg");
    ASSERT_TRUE(testenv::writeFile(cor::onlineparams::localParamPath().toStdString(), text));
}

// Counterpart of writeLocal() for the second file. Both may be written in either order, but before
// the first getter runs, because the files are read once per process.
void writeOnline(const std::string& text)
{
    runtimetest::initSuite();
    QDir().mkpath(cor::dirs::officeHome() + "/cfg");
    ASSERT_TRUE(testenv::writeFile(cor::onlineparams::onlineParamPath().toStdString(), text));
}

// Asks every getter once; true when any found something.
bool anyGetterFinds()
{
    QString text;
    QVariant v;
    bool b = false;
    // The chain stops at the first getter that answers true, so all five run just when every one
    // answers false, which is what the callers expect.
    return cor::onlineparams::getParam("f", text) || cor::onlineparams::getParam_extra("f", "k", v)
        || cor::onlineparams::getParam_abtest("f", "n", v) || cor::onlineparams::onlinePatent("k", b)
        || cor::onlineparams::onlineSupport("k", b);
}

// A list in which the very first getter, getParam("f"), already succeeds. A test that has this
// file in place and still gets false from anyGetterFinds() therefore shows that the file was not
// used.
const char kGood[] = R"({"params":[
  {"funcName":"f","extras":[{"key":"k","value":7}],"abTestInfo":{"abList":[{"name":"n","type":"B"}]}},
  {"funcName":"online_patent","extras":[{"key":"x","value":true},{"key":"y","value":false}]},
  {"funcName":"online_support","extras":[{"key":"k","value":"1"}]}]})";

} // namespace

TEST(OnlineParams, PathsBelowTheOfficeHome)
{
    runtimetest::initSuite();
    EXPECT_EQ(cor::onlineparams::localParamPath(), cor::dirs::officeHome() + "/cfg/localconfig.data");
    EXPECT_EQ(cor::onlineparams::onlineParamPath(), cor::dirs::officeHome() + "/cfg/onlineconfig.data");
    EXPECT_EQ(cor::abtest::abtestPath(), cor::dirs::officeHome() + "/cfg/abtest.data");
}

TEST(OnlineParams, BothFilesMissingCountOneReadFailurePerProcess)
{
    runtimetest::initSuite();
    // The counter starts at 5 so that the test can tell adding one from writing a plain 1: 5 + 1
    // gives the 6 expected below.
    runtimetest::importRegistry(std::string("[HKEY_CURRENT_USER\\") + kCounterKey
                                + "]\n\"read_config_fail_count\"=dword:00000005\n");
    // Three rounds of five getters make fifteen failing lookups, yet they may cost one count,
    // because the failed read is remembered for the rest of the process.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(anyGetterFinds());
    EXPECT_EQ(counter("read_config_fail_count"), 6);
    EXPECT_EQ(counter("parse_config_fail_count"), 0);
}

TEST(OnlineParams, EmptyParamsArrayIsAParseFailureAndTheOnlineFileIsNotRead)
{
    writeLocal(R"({"params":[]})");
    // The online file is a good one, so a fallback to it would make getParam("f") succeed. An
    // empty array in a readable local file ends the search instead.
    writeOnline(kGood);
    EXPECT_FALSE(anyGetterFinds());
    // The second round checks that the parse failure is remembered too; parsing again would raise
    // the counter to 2.
    EXPECT_FALSE(anyGetterFinds());
    EXPECT_EQ(counter("parse_config_fail_count"), 1);
    EXPECT_EQ(counter("read_config_fail_count"), 0);
}

TEST(OnlineParams, EmptyLocalFileFallsBackToTheOnlineFile)
{
    // A local file of zero bytes is treated like a missing one, unlike the readable file with an
    // empty array in the test above, which blocks the fallback.
    writeLocal("");
    writeOnline(kGood);
    QVariant v;
    ASSERT_TRUE(cor::onlineparams::getParam_extra("f", "k", v));
    EXPECT_EQ(v.toInt(), 7);
    // The failed local read is not counted, since the online file delivered a list: the read
    // counter stands for both files failing together.
    EXPECT_EQ(counter("read_config_fail_count"), 0);
}

TEST(OnlineParams, LookupsOverTheList)
{
    // The rows cover two entries sharing the name g, a G that differs in case alone, names and
    // keys given as numbers, an element without a key, and two plans with the same name.
    writeLocal(R"({"params":[
      {"funcName":"g","z":1,"extras":[{"key":"a","value":1}],"b":[true, null, "t"],"a":{"y":2,"x":1}},
      {"funcName":"g","extras":[{"key":"b","value":{"deep":[1]}}, {"value":"no key"}]},
      {"funcName":"G","extras":[{"key":"c","value":3}]},
      {"funcName":5,"extras":[{"key":5,"value":"number names"}]},
      {"funcName":"h","abTestInfo":{"abList":[{"name":"v1","type":2},{"name":"v1","type":3}]}},
      {"funcName":"online_patent","extras":[{"key":"x","value":true},{"key":"off","value":false}]}
    ]})");
    QString text = "untouched";
    ASSERT_TRUE(cor::onlineparams::getParam("g", text));
    // The answer is the whole entry as compact JSON with the keys sorted at each level: z, extras,
    // b, a in the file come out as a, b, extras, funcName, z, and the inner y, x as x, y. Array
    // order stays as written.
    EXPECT_EQ(text, R"({"a":{"x":1,"y":2},"b":[true,null,"t"],"extras":[{"key":"a","value":1}],"funcName":"g","z":1})");
    EXPECT_FALSE(cor::onlineparams::getParam("missing", text));
    EXPECT_TRUE(text.startsWith("{\"a\"")) << "a false answer leaves the output alone";

    QVariant v = "untouched";
    // The first g entry holds just the key a, so the search has to go on to later entries of the
    // same name instead of stopping at the first match.
    ASSERT_TRUE(cor::onlineparams::getParam_extra("g", "b", v)) << "found in the second entry of the name";
    // A nested object arrives as a variant map and an array as a variant list, so callers can walk
    // into the value without parsing JSON again.
    EXPECT_EQ(v.toMap().value("deep").toList().value(0).toInt(), 1);
    EXPECT_TRUE(cor::onlineparams::getParam_extra("g", "", v)) << "an element without key has the empty key";
    EXPECT_EQ(v.toString(), "no key");
    // The key c exists below G alone; a comparison that ignored case would find 3 here.
    EXPECT_FALSE(cor::onlineparams::getParam_extra("g", "c", v)) << "names compare with case";
    EXPECT_TRUE(cor::onlineparams::getParam_extra("5", "5", v)) << "numbers compare as their decimal text";
    ASSERT_TRUE(cor::onlineparams::getParam_abtest("h", "v1", v));
    EXPECT_EQ(v.toInt(), 2) << "the first element wins";
    EXPECT_FALSE(cor::onlineparams::getParam_abtest("g", "v1", v));

    // It starts as false so that the true expected below must have been written by the call.
    bool out = false;
    EXPECT_TRUE(cor::onlineparams::onlinePatent("x", out));
    EXPECT_TRUE(out);
    // The return value says whether the key was found and the argument carries the setting, so a
    // patent switched off online still answers true here.
    EXPECT_TRUE(cor::onlineparams::onlinePatent("off", out));
    EXPECT_FALSE(out);
    // Set to true before a lookup that must fail: online_patent has x but this file has no
    // online_support entry, and a call that cleared the argument anyway would show.
    out = true;
    EXPECT_FALSE(cor::onlineparams::onlineSupport("x", out));
    EXPECT_TRUE(out);
}

TEST(OnlineParams, OverseasPatentsAskTheOnlineAnswerFirst)
{
    // The two sources disagree on x (configuration false, online true), so the answer shows which
    // one wins. z is known to the configuration alone, and none to neither.
    runtimetest::writeOem({{"Support", "OverseaVersion", "true"}, {"Patent", "x", "false"}, {"Patent", "z", "true"}});
    writeLocal(R"({"params":[{"funcName":"online_patent","extras":[{"key":"x","value":true}]}]})");
    EXPECT_TRUE(cor::product::isPatentGranted("x")) << "the online answer";
    EXPECT_TRUE(cor::product::isPatentGranted("z")) << "no online answer: the configuration";
    EXPECT_FALSE(cor::product::isPatentGranted("none"));
}

// Files that are no parameter list: the getters answer false, one counter goes up once.
struct BadFile {
    const char* what;
    std::string local; // "<missing>": no file; "<huge>": a good file above the size bound
    const char* counter; // the counter that goes up, null for none
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// BadFile; otherwise a failing row is printed as raw bytes.
void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.what;
}

class BadParamFiles : public ::testing::TestWithParam<BadFile> {};

namespace {

// The filler alone is as long as the size bound, so the JSON around it pushes the file over. The
// text stays well formed and holds f, which leaves size as the one reason for the getters to fail.
std::string huge()
{
    // The raw string stops right after the opening quote of the value; the last line of the
    // function closes that quote and the brackets.
    std::string text = R"({"params":[{"funcName":"f","extras":[{"key":"k","value":")";
    text.append(size_t(cor::onlineparams::detail::kMaxParamsFileSize), 'x');
    return text + "\"}]}]}";
}

} // namespace

TEST_P(BadParamFiles, FailCleanly)
{
    const BadFile& c = GetParam();
    // The two markers are told apart before the text is used as file content. The missing row
    // writes nothing, so it has to set the suite identity itself, which writeLocal() does for the
    // others.
    if (c.local == "<huge>")
        writeLocal(huge());
    else if (c.local != "<missing>")
        writeLocal(c.local);
    else
        runtimetest::initSuite();
    EXPECT_FALSE(anyGetterFinds()) << c.what;
    EXPECT_FALSE(anyGetterFinds()) << c.what;
    // Both counters are checked, so the one not named must stay 0. The null test comes first
    // because a std::string must not be built from a null pointer; a row with null expects 0 for
    // both.
    for (const char* name : {"read_config_fail_count", "parse_config_fail_count"})
        EXPECT_EQ(counter(name), c.counter && std::string(c.counter) == name ? 1 : 0) << c.what << ": " << name;
}

// The row of non-object entries is the exception: its params array is not empty, so it parses as a
// list, nothing is found in it and no counter moves. The binary row passes its length of 5 because
// the text holds a zero byte. Rows are named by index since parameter names may not contain
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Files, BadParamFiles,
    ::testing::Values(BadFile{"not JSON", "params: f=1", "parse_config_fail_count"},
                      BadFile{"cut off", R"({"params":[{"funcName":"f")", "parse_config_fail_count"},
                      BadFile{"top level array", R"([{"params":[{"funcName":"f"}]}])", "parse_config_fail_count"},
                      BadFile{"params an object", R"({"params":{"funcName":"f"}})", "parse_config_fail_count"},
                      BadFile{"params a text", R"({"params":"f"})", "parse_config_fail_count"},
                      BadFile{"no params", R"({"param":[{"funcName":"f"}]})", "parse_config_fail_count"},
                      BadFile{"entries not objects", R"({"params":[1,"f",null,[]]})", nullptr},
                      BadFile{"binary", std::string("\xff\xfe\x00\x01{", 5), "parse_config_fail_count"},
                      BadFile{"above 16 MiB", "<huge>", "read_config_fail_count"},
                      BadFile{"missing", "<missing>", "read_config_fail_count"}), [](const auto& row) { return "row" + std::to_string(row.index); });

namespace {

// Does for the plan file what writeLocal() does for the parameters; it too must run before the
// first plan or experiment is asked for.
void writeAbtest(const std::string& text)
{
    runtimetest::initSuite();
    QDir().mkpath(cor::dirs::officeHome() + "/cfg");
    ASSERT_TRUE(testenv::writeFile(cor::abtest::abtestPath().toStdString(), text));
}

} // namespace

TEST(AbTest, PlansAndExperimentList)
{
    // The section name is the plan name that getPlan() looks up. The sections twelve and again
    // share experiment 12 with variant 0, so that pair must be reported once.
    writeAbtest("[zero]\nvalue=A\nvariantId=0\nexperimentId=0\n"
                "[twelve]\nvalue=B\nvariantId=0\nexperimentId=12\n"
                "[again]\nvalue=C\nvariantId=0\nexperimentId=12\n"
                "[other]\nvalue=D\nvariantId=3\nexperimentId=7\n");
    QVariant plan;
    cor::abtest::getPlan("twelve", plan);
    EXPECT_EQ(plan.toString(), "B");
    cor::abtest::getPlan("nosuch", plan);
    EXPECT_TRUE(plan.isValid());
    EXPECT_FALSE(plan.isNull()) << "an empty text, not an invalid or null variant";
    EXPECT_EQ(plan.type(), QVariant::String);
    EXPECT_EQ(plan.toString(), "");

    // The output starts with text of its own because getdcinfo() appends to its argument rather
    // than replacing it.
    QString out = "head;";
    ASSERT_TRUE(cor::abtest::getdcinfo(out));
    ASSERT_TRUE(out.startsWith("head;"));
    // The first 5 characters are the head; put there above. The items are sorted because their
    // order is not part of the check; as texts, 12:0 sorts before 7:3.
    QStringList items = out.mid(5).split(',');
    items.sort();
    EXPECT_EQ(items, (QStringList{"12:0", "7:3"})) << "0/0 adds nothing, 12:0 once";
}

// The three keys are texts: an unquoted comma is part of the text, quotes, escapes and
// @String() are undone as for any string.
TEST(AbTest, PlanKeysWithCommasAreTexts)
{
    const std::string zero = "variantId=0\nexperimentId=0\n";
    // The first section has a comma in its experiment id as well as in its value. The others use
    // the ids 0 and 0, so they add nothing to the experiment list checked at the end.
    writeAbtest("[list]\nvalue=A,B\nvariantId=0\nexperimentId=1,2\n"
                "[quoted]\nvalue=\"x, y\"\n" + zero + "[escaped]\nvalue=a\\tb\n" + zero +
                "[wrapped]\nvalue=@String(p,q)\n" + zero + "[plain]\nvalue=  C  \n" + zero);
    const std::pair<const char*, const char*> plans[] = {
        {"list", "A,B"}, {"quoted", "x, y"}, {"escaped", "a\tb"}, {"wrapped", "p,q"}, {"plain", "C"},
    };
    for (const auto& [name, text] : plans) {
        QVariant plan;
        cor::abtest::getPlan(name, plan);
        EXPECT_EQ(plan.toString(), QString::fromUtf8(text)) << name;
    }
    QString out;
    ASSERT_TRUE(cor::abtest::getdcinfo(out));
    // One item comes out, id 1,2 with variant 0. The comma inside the id is kept, although commas
    // also separate the items of this list.
    EXPECT_EQ(out, "1,2:0");
}

// A value serialized as a variant list that claims about 2^31 items: Qt's parse of the file
// cannot allocate them and throws from inside QSettings; the file reads as one without plans.
TEST(AbTest, ASerializedValueClaimingTooMuchGivesNoPlans)
{
    // The last section is well formed and would give plan B and the item 12:1 if it were read
    // alone. The checks below thus show that the failure drops the whole file, not just the broken
    // value.
    writeAbtest("[a\\b]\nvalue=\"x, neral]\nk=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\y\"\n"
                "[%General]\nk=@Variant(\\0\\0\\0\\t(f\\0\\0\\0\\x1)\n"
                "[good]\nvalue=B\nvariantId=1\nexperimentId=12\n");
    QString out = "kept";
    EXPECT_FALSE(cor::abtest::getdcinfo(out));
    EXPECT_EQ(out, "kept");
    // It starts as a number so that the empty text expected below must have been written by
    // getPlan(), which replaces its output even when it has no plan.
    QVariant plan = 5;
    cor::abtest::getPlan("good", plan);
    EXPECT_EQ(plan, QVariant(QString("")));
}

TEST(AbTest, NothingToReport)
{
    QString out = "kept";
    EXPECT_FALSE(cor::abtest::getdcinfo(out)) << "no file";
    EXPECT_EQ(out, "kept");
    QVariant plan = 5;
    cor::abtest::getPlan("x", plan);
    EXPECT_EQ(plan, QVariant(QString("")));
}

TEST(AbTest, OnlyZeroExperiments)
{
    // The section is found and read, but experiment 0 with variant 0 produces no item, so the
    // answer is the same false as for a missing file.
    writeAbtest("[a]\nvalue=A\nvariantId=0\nexperimentId=0\n");
    QString out;
    EXPECT_FALSE(cor::abtest::getdcinfo(out));
    EXPECT_EQ(out, "");
}
