// The record, its reader and the record rules of the add-on registry.
#include "platform/addonformat/rulebook.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/system/unicode.h"

namespace addonformat {

// The differences between the two readers, one row each.
const ReaderRules kAddonseekRules{
    /*suiteApplications*/ {"orrin", "pellan", "tabor"},
    /*hostRuleFirst*/ false,
    /*expiryInLocalTime*/ false,
    /*strictDateTimes*/ false,
    /*paramsAsLatin1*/ false,
    /*readsAllAttributes*/ false,
    /*urlPlaceholders*/ false,
    /*checkFilelist*/ false,
};
const ReaderRules kRuntimeRules{
    /*suiteApplications*/ {"orrin", "pellan", "tabor", "pdf"},
    /*hostRuleFirst*/ true,
    /*expiryInLocalTime*/ true,
    /*strictDateTimes*/ true,
    /*paramsAsLatin1*/ true,
    /*readsAllAttributes*/ true,
    /*urlPlaceholders*/ true,
    /*checkFilelist*/ true,
};

const FieldInfo kFields[kFieldCount] = {
    {Field::Name, "name", "name", true},
    {Field::Version, "version", nullptr, true},
    {Field::Type, "type", "type", true},
    {Field::Mode, "mode", "mode", true},
    {Field::Host, "host", "host", true},
    {Field::Url, "url", "url", true},
    {Field::UrlDiff, "url_diff", "url_diff", false},
    {Field::Desc, "desc", "desc", true},
    {Field::Expired, "expired", "expired", true},
    {Field::Entry, "entry", "entry", true},
    {Field::Params, "params", "params", true},
    {Field::Tag, "tag", "tag", true},
    {Field::IncludeDictnum, "include_dictnum", "include_dictNum", true},
    {Field::ExcludeDictnum, "exclude_dictnum", "exclude_dictNum", true},
    {Field::Time, "time", "time", true},
    {Field::Abandon, "abandon", "abandon", true},
    {Field::Location, "location", "location", false},
    {Field::DownloadForbidden, "download_forbidden", "download_forbidden", false},
    {Field::AutorunForbidden, "autorun_forbidden", "autorun_forbidden", false},
    {Field::HotUpgrade, "hot_upgrade", "hot_upgrade", false},
    {Field::CheckFilelist, "check_filelist", "check_filelist", false},
    {Field::P2pPredownload, "p2p_predownload", "p2p_predownload", false},
    {Field::Predownload, "predownload", "predownload", false},
    {Field::FlowControl, "flow_control", "flow_control", false},
    {Field::FlowControlFailedAction, "flow_control_failed_action", "flow_control_failed_action", false},
    {Field::DynamicUrl, "dynamic_url", "has_dynamic_url", false},
    {Field::LastUrl, "last_url", "last_url", false},
    {Field::AutorunDelaysecs, "autorun_delaysecs", "autorun_delaysecs", false},
    {Field::Size, "size", "size", false},
    {Field::FallbackVersion, "fallback_version", "fallback_version", true},
    {Field::DiffUpdate, "diff_update", nullptr, false},
    {Field::DiffList, "diff_list", "diff_list", false},
    {Field::FeatureList, "feature_list", "feature_list", false},
};

namespace {

constexpr std::size_t kAlwaysAssigned = 5; // name, version, type, mode, host

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::vector<std::string_view> split(std::string_view text, char sep, bool dropEmpty)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        const std::string_view part = text.substr(start, at == std::string_view::npos ? text.npos : at - start);
        if (!(dropEmpty && part.empty()))
            parts.push_back(part);
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return sys::equalsIgnoreCase(a, b);
}

void replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool realDateTime(int year, int month, int day, int hour, int minute, int second)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    const int monthDays = days[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
    return day <= monthDays && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0
           && second <= 59;
}

// Exactly "yyyy-MM-dd hh:mm:ss".
bool parseStrict(std::string_view t, int f[6])
{
    static const char pattern[] = "dddd-dd-dd dd:dd:dd";
    if (t.size() != sizeof pattern - 1)
        return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (pattern[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != pattern[i])
            return false;
    }
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v * 10 + (t[at + i] - '0');
        return v;
    };
    f[0] = num(0, 4), f[1] = num(5, 2), f[2] = num(8, 2), f[3] = num(11, 2), f[4] = num(14, 2), f[5] = num(17, 2);
    return f[0] >= 1;
}

// "%hd-%2hd-%2hd %2hd:%2hd:%2hd", from 1601 on.
bool parseLoose(std::string_view t, int f[6])
{
    const std::string text(t);
    short s[6] = {};
    if (std::sscanf(text.c_str(), "%hd-%2hd-%2hd %2hd:%2hd:%2hd", &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        f[i] = s[i];
    return f[0] >= 1601;
}

long versionPart(std::string_view part)
{
    part = trimmed(part);
    std::size_t i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-'))
        negative = part[i++] == '-';
    if (i == part.size())
        return 0;
    long v = 0;
    for (; i < part.size(); ++i) {
        if (part[i] < '0' || part[i] > '9')
            return 0;
        const int d = part[i] - '0';
        if (v > (LONG_MAX - d) / 10)
            return 0; // too large to be a number
        v = v * 10 + d;
    }
    return negative ? -v : v;
}

} // namespace

std::string_view trimmed(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::string decodeParams(std::string_view text, const ReaderRules& rules)
{
    std::string kept;
    for (const char c : trimmed(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            kept += c;
    }
    std::string bytes;
    try {
        CryptoPP::StringSource(kept, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    } catch (const std::exception&) {
        return std::string();
    }
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    if (!rules.paramsAsLatin1)
        return bytes; // UTF-8 already (what is not stays as it is, for the reader to convert)
    std::string out;
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

void readPluginElement(const Element& element, Record& record, const ReaderRules& rules)
{
    std::string value;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const FieldInfo& f = kFields[i];
        if (!f.lookupReads && !rules.readsAllAttributes)
            continue;
        value.clear();
        if (!element.attribute(f.attribute, value) && i >= kAlwaysAssigned)
            continue;
        record[f.field] = f.field == Field::Params ? decodeParams(value, rules) : std::string(trimmed(value));
    }
    element.contentPaths(record.files);
    if (rules.urlPlaceholders) {
        std::string& url = record[Field::Url];
        replaceAll(url, "$plugin_name$", record[Field::Name]);
        replaceAll(url, "$plugin_version$", record[Field::Version]);
        replaceAll(url, "$plugin_diffversion$", "");
    }
}

Record rootDefaults(const Element& root, const ReaderRules& rules)
{
    Record defaults;
    std::string value;
    for (const FieldInfo& f : kFields) {
        if (!f.rootDefault || (!f.lookupReads && !rules.readsAllAttributes))
            continue;
        value.clear();
        if (!root.attribute(f.rootDefault, value))
            continue;
        defaults[f.field] = f.field == Field::Params ? decodeParams(value, rules) : std::string(trimmed(value));
    }
    return defaults;
}

std::string fileList(const Record& record, const ReaderRules& rules)
{
    if (rules.checkFilelist && !record[Field::CheckFilelist].empty())
        return record[Field::CheckFilelist];
    std::string out;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        if (i)
            out += ';';
        out += record.files[i];
    }
    return out;
}

bool parseDateTime(std::string_view text, const ReaderRules& rules, bool local, std::time_t& out)
{
    int f[6] = {};
    if (!(rules.strictDateTimes ? parseStrict(text, f) : parseLoose(text, f)) || !realDateTime(f[0], f[1], f[2], f[3], f[4], f[5]))
        return false;
    std::tm tm{};
    tm.tm_year = f[0] - 1900;
    tm.tm_mon = f[1] - 1;
    tm.tm_mday = f[2];
    tm.tm_hour = f[3];
    tm.tm_min = f[4];
    tm.tm_sec = f[5];
    tm.tm_isdst = -1;
    const std::time_t v = local ? std::mktime(&tm) : timegm(&tm);
    if (v == std::time_t(-1))
        return false;
    out = v;
    return true;
}

int compareVersions(std::string_view a, std::string_view b)
{
    const std::vector<std::string_view> pa = split(a, '.', false);
    const std::vector<std::string_view> pb = split(b, '.', false);
    for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        const long x = versionPart(pa[i]);
        const long y = versionPart(pb[i]);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool matchesDistribution(std::string_view include, std::string_view exclude, std::string_view distribution)
{
    if (include.empty() && exclude.empty())
        return true;
    if (!distribution.empty() && !exclude.empty()) {
        for (std::string_view item : split(exclude, ';', false))
            if (equalsNoCase(item, distribution))
                return false;
    }
    if (include.empty())
        return true;
    if (distribution.empty())
        return false;
    for (std::string_view item : split(include, ';', false))
        if (equalsNoCase(item, distribution))
            return true;
    return false;
}

bool matchesHost(std::string_view host, std::string_view application, std::string_view productVersion,
                 const ReaderRules& rules)
{
    bool suite = false;
    for (std::string_view s : rules.suiteApplications)
        suite = suite || equalsNoCase(application, s);
    for (std::string_view item : split(host, ';', true)) {
        const std::size_t colon = item.find(':');
        const std::string_view name = trimmed(item.substr(0, colon));
        const bool applies = equalsNoCase(name, application) || (suite && equalsNoCase(name, "common"));
        if (!applies)
            continue;
        if (colon == std::string_view::npos)
            return true;
        // The second part of the item, up to a further ':'.
        const std::string_view second = split(item.substr(colon + 1), ':', false).front();
        const std::vector<std::string_view> range = split(second, '-', false);
        if (range.size() == 1) {
            if (compareVersions(trimmed(range[0]), productVersion) == 0)
                return true;
        } else if (range.size() == 2) {
            const std::string_view low = trimmed(range[0]);
            const std::string_view high = trimmed(range[1]);
            if (!low.empty() && compareVersions(low, productVersion) > 0)
                continue;
            if (high.empty() || compareVersions(high, productVersion) >= 0)
                return true;
        } else {
            return true;
        }
    }
    return false;
}

bool isExpired(std::string_view expired, const ReaderRules& rules)
{
    std::time_t at = 0;
    if (expired.empty() || !parseDateTime(expired, rules, rules.expiryInLocalTime, at))
        return false;
    return at < std::time(nullptr);
}

const char* recordRefusal(const Record& record, bool skipHost, const RuleContext& context, const ReaderRules& rules)
{
    if (record[Field::Name].empty())
        return "no name";
    if (record[Field::Version].empty())
        return "no version";
    if (record[Field::Type].empty())
        return "no type";
    if (record[Field::Host].empty())
        return "no host";
    const bool hostPasses = skipHost || matchesHost(record[Field::Host], context.application, context.productVersion, rules);
    static const char* const kHostRefused = "the host rule refuses this channel and product version";
    if (rules.hostRuleFirst && !hostPasses)
        return kHostRefused;
    if (isExpired(record[Field::Expired], rules))
        return "expired";
    if (!matchesDistribution(record[Field::IncludeDictnum], record[Field::ExcludeDictnum], context.distribution))
        return "the distribution rule refuses this distribution number";
    if (!hostPasses)
        return kHostRefused;
    return nullptr;
}

} // namespace addonformat
