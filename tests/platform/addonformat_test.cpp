// The add-on rule book: each stated difference between the two readers is a column of their
// rows, so the same input gives each reader its own answer; everything else is one answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "platform/addonformat/rulebook.h"

using namespace addonformat;

namespace {

// An element from a table of attributes.
class FakeElement : public Element {
public:
    FakeElement(std::map<std::string, std::string> attributes, std::vector<std::string> paths = {})
        : attributes_(std::move(attributes)), paths_(std::move(paths))
    {
    }
    bool attribute(const char* name, std::string& value) const override
    {
        const auto it = attributes_.find(name);
        if (it == attributes_.end())
            return false;
        value = it->second;
        return true;
    }
    void contentPaths(std::vector<std::string>& paths) const override { paths.insert(paths.end(), paths_.begin(), paths_.end()); }

private:
    std::map<std::string, std::string> attributes_;
    std::vector<std::string> paths_;
};

std::string localText(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

} // namespace

TEST(AddonRuleBook, HostRuleSuiteAndRange)
{
    struct Case {
        const char *host, *app, *version;
        bool addonseek, runtime;
    };
    const Case cases[] = {
        {"common", "pdf", "1", false, true}, // "pdf" is a suite application for the runtime only
        {"common:10.0-", "orrin", "11.1", true, true},
        {"common:10.0-", "nimbo", "11.1", false, false},
        // The range is the second ':' part for both: "1" is not 2.5.
        {"nimbo:1:2-3", "nimbo", "2.5", false, false},
        {"nimbo:2:junk", "nimbo", "2", true, true},
        {"orrin:10.0-11.1;nimbo:11.1.0.9000-", "nimbo", "11.1.0.10000", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesHost(c.host, c.app, c.version, kAddonseekRules), c.addonseek) << c.host << " for " << c.app;
        EXPECT_EQ(matchesHost(c.host, c.app, c.version, kRuntimeRules), c.runtime) << c.host << " for " << c.app;
    }
}

TEST(AddonRuleBook, VersionPartsThatAreNotNumbersCountAsZero)
{
    struct Case {
        const char *a, *b;
        int r;
    };
    const Case cases[] = {
        {"3a", "3", -1}, {"3a", "0", 0}, {" 3 ", "3", 0}, {"+3", "3", 0}, {"-1", "0", -1},
        {"99999999999999999999", "0", 0}, {"1..2", "1.0.2", 0}, {"", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(c.a, c.b), c.r) << c.a << " vs " << c.b;
}

TEST(AddonRuleBook, DateTimesStrictForTheRuntimeLooseForTheLookup)
{
    struct Case {
        const char* text;
        bool loose, strict;
    };
    const Case cases[] = {
        {"2021-09-23 18:30:00", true, true},
        {"2021-9-23 18:30:00", true, false},
        {"2021-09-23 18:30:00 and more", true, false},
        {"1500-01-01 00:00:00", false, true}, // the lookup's texts begin in 1601
        {"2021-02-29 00:00:00", false, false},
        {"2024-02-29 23:59:59", true, true},
        {"2021-09-23 24:00:00", false, false},
        {"2021-09-23", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        std::time_t t = 0;
        EXPECT_EQ(parseDateTime(c.text, kAddonseekRules, true, t), c.loose) << c.text;
        EXPECT_EQ(parseDateTime(c.text, kRuntimeRules, true, t), c.strict) << c.text;
    }
}

// Twelve hours east of UTC: an hour ago in local time is eleven hours ahead read as UTC.
TEST(AddonRuleBook, ExpiryIsLocalForTheRuntimeAndUtcForTheLookup)
{
    setenv("TZ", "Etc/GMT-12", 1);
    tzset();
    const std::time_t now = std::time(nullptr);
    const std::string hourAgo = localText(now - 3600), inAnHour = localText(now + 3600);
    EXPECT_TRUE(isExpired(hourAgo, kRuntimeRules));
    EXPECT_FALSE(isExpired(hourAgo, kAddonseekRules));
    EXPECT_FALSE(isExpired(inAnHour, kRuntimeRules));
    for (const ReaderRules* rules : {&kAddonseekRules, &kRuntimeRules}) {
        EXPECT_FALSE(isExpired("", *rules));
        EXPECT_FALSE(isExpired("not a date", *rules));
        EXPECT_TRUE(isExpired("2001-01-01 00:00:00", *rules));
    }
}

TEST(AddonRuleBook, ReadingAnElementByEachRow)
{
    const FakeElement element({{"name", " photo "}, {"version", "1.2"}, {"type", "codec"}, {"host", "nimbo"},
                               {"url", "https://x/$plugin_name$/$plugin_version$$plugin_diffversion$.7z"},
                               {"location", "here"}, {"check_filelist", "a;b"}, {"desc", "  "},
                               {"params", " w6k= "}}, // "é" in UTF-8
                              {"lib/x.so", " y "});
    Record lookup, runtime;
    lookup[Field::Mode] = "stale";  // always assigned: emptied when missing
    lookup[Field::Tag] = "kept";    // assigned only when present
    readPluginElement(element, lookup, kAddonseekRules);
    readPluginElement(element, runtime, kRuntimeRules);

    EXPECT_EQ(lookup[Field::Name], "photo");
    EXPECT_EQ(lookup[Field::Mode], "");
    EXPECT_EQ(lookup[Field::Tag], "kept");
    EXPECT_EQ(lookup[Field::Desc], "");
    EXPECT_EQ(lookup[Field::Location], "") << "an attribute the lookup does not read";
    EXPECT_EQ(runtime[Field::Location], "here");
    EXPECT_EQ(lookup[Field::Url], "https://x/$plugin_name$/$plugin_version$$plugin_diffversion$.7z");
    EXPECT_EQ(runtime[Field::Url], "https://x/photo/1.2.7z");
    EXPECT_EQ(lookup[Field::Params], "\xC3\xA9");
    EXPECT_EQ(runtime[Field::Params], "\xC3\x83\xC2\xA9") << "each byte one Latin-1 character";
    EXPECT_EQ(lookup.files, (std::vector<std::string>{"lib/x.so", " y "}));
    EXPECT_EQ(fileList(lookup, kAddonseekRules), "lib/x.so; y ");
    EXPECT_EQ(fileList(runtime, kRuntimeRules), "a;b") << "check_filelist replaces the content list";

    // Root defaults: the root's own spellings, never the version.
    const FakeElement root({{"include_dictNum", "1001"}, {"has_dynamic_url", "1"}, {"version", "9"}, {"name", "n"}});
    const Record defaults = rootDefaults(root, kRuntimeRules);
    EXPECT_EQ(defaults[Field::IncludeDictnum], "1001");
    EXPECT_EQ(defaults[Field::DynamicUrl], "1");
    EXPECT_EQ(defaults[Field::Version], "");
    EXPECT_EQ(defaults[Field::Name], "n");
}

TEST(AddonRuleBook, ParamsSkipWhatIsNotBase64AndStopAtZero)
{
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"aGVsbG8=", "hello"}, {" aGV sbG8 ", "hello"}, {"aGV=sbG8", "hello"}, {"aGkAdGhlcmU=", "hi"},
        {"", ""}, {"!!!", ""}, {"Q", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeParams(c.in, kAddonseekRules), c.out) << c.in;
}

TEST(AddonRuleBook, RefusalsFollowEachReadersOrder)
{
    Record r;
    r[Field::Name] = "photo";
    r[Field::Version] = "1";
    r[Field::Type] = "codec";
    r[Field::Host] = "other";
    r[Field::Expired] = "2001-01-01 00:00:00";
    const RuleContext context{"2002", "nimbo", "11.1.0.1"};
    const std::string host = "the host rule refuses this channel and product version";
    EXPECT_STREQ(recordRefusal(r, false, context, kAddonseekRules), "expired");
    EXPECT_EQ(recordRefusal(r, false, context, kRuntimeRules), host);
    r[Field::Expired].clear();
    r[Field::ExcludeDictnum] = "1001;2002";
    r[Field::IncludeDictnum] = "2002";
    EXPECT_STREQ(recordRefusal(r, true, context, kAddonseekRules), "the distribution rule refuses this distribution number");
    EXPECT_EQ(recordRefusal(r, false, context, kRuntimeRules), host);
    r[Field::ExcludeDictnum].clear();
    r[Field::Host] = "nimbo";
    for (const ReaderRules* rules : {&kAddonseekRules, &kRuntimeRules}) {
        EXPECT_EQ(recordRefusal(r, false, context, *rules), nullptr);
        r[Field::Type].clear();
        EXPECT_STREQ(recordRefusal(r, false, context, *rules), "no type");
        r[Field::Type] = "codec";
    }
}
