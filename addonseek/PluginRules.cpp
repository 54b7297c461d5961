// Record rules of the add-on registry.
#include "addonseek/PluginRules.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "addonseek/RegistryTime.h"
#include "addonseek/WideText.h"

namespace addonseek {

namespace {

// Judges whether a plugin record may be used by this product. recordRefusal runs the checks in a
// fixed order and names the first that fails, and isRecordUsable reduces that to a yes or no. The
// host rule relies on compareVersions, which in turn reads each dotted part through versionPart.
// The rules keep no state; apart from the clock read by isExpired, the result depends on the
// arguments alone.
long versionPart(const std::wstring& part)
{
    // Leading decimal digits as a number; a part that is not a number counts as 0.
    errno = 0;
    wchar_t* end = nullptr;
    const long v = std::wcstol(part.c_str(), &end, 10);
    if (end == part.c_str())
        return 0;
    return v;
}

bool isSuiteApplication(const std::wstring& name)
{
    static const wchar_t* const suite[] = {L"orrin", L"pellan", L"tabor"};
    for (const wchar_t* s : suite)
        if (equalsNoCase(name, s))
            return true;
    return false;
}

} // namespace

int compareVersions(const std::wstring& a, const std::wstring& b)
{
    const std::vector<std::wstring> pa = splitText(a, L'.', false);
    const std::vector<std::wstring> pb = splitText(b, L'.', false);
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        const long x = versionPart(pa[i]);
        const long y = versionPart(pb[i]);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool matchesDistribution(const std::wstring& include, const std::wstring& exclude,
                         const std::wstring& distribution)
{
    if (include.empty() && exclude.empty())
        return true;
    // Exclusion is tested first and wins: with include "100;200" and exclude "200", number 200 is
    // refused. An unset number cannot be excluded.
    if (!distribution.empty() && !exclude.empty()) {
        for (const std::wstring& item : splitText(exclude, L';', false))
            if (equalsNoCase(item, distribution))
                return false;
    }
    if (include.empty())
        return true;
    // A non-empty include list demands a known number, so an unset one is refused here.
    if (distribution.empty())
        return false;
    for (const std::wstring& item : splitText(include, L';', false))
        if (equalsNoCase(item, distribution))
            return true;
    return false;
}

bool matchesHost(const std::wstring& host, const std::wstring& application,
                 const std::wstring& productVersion)
{
    const bool suite = isSuiteApplication(application);
    // One matching item is enough; an item that does not fit only leads on to the next.
    for (const std::wstring& item : splitText(host, L';', true)) {
        const size_t colon = item.find(L':');
        // Without a colon, substr(0, npos) yields the whole item as the name.
        const std::wstring name = trimmed(item.substr(0, colon));
        // "common" counts only for the names in isSuiteApplication; for an application such as
        // "nimbo" it does not apply.
        const bool applies = equalsNoCase(name, application) || (suite && equalsNoCase(name, L"common"));
        if (!applies)
            continue;
        if (colon == std::wstring::npos)
            return true;
        const std::vector<std::wstring> range = splitText(item.substr(colon + 1), L'-', false);
        if (range.size() == 1) {
            if (compareVersions(trimmed(range[0]), productVersion) == 0)
                return true;
        } else if (range.size() == 2) {
            const std::wstring low = trimmed(range[0]);
            const std::wstring high = trimmed(range[1]);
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

bool isExpired(const std::wstring& expired)
{
    if (expired.empty())
        return false;
    RegistryTime when;
    if (!parseRegistryTime(expired, when))
        return false;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    const RegistryTime current{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                               utc.tm_hour, utc.tm_min, utc.tm_sec};
    // The comparison is strict: a record is still valid during the very second it names.
    return when < current;
}

const char* recordRefusal(const PluginRecord& record, bool skipHost, const RuleContext& context)
{
    // The returned reasons are string literals, so the caller may keep the pointer and must not
    // free it.
    if (record.name.empty())
        return "no name";
    if (record.version.empty())
        return "no version";
    if (record.type.empty())
        return "no type";
    if (record.host.empty())
        return "no host";
    if (isExpired(record.expired))
        return "expired";
    if (!matchesDistribution(record.includeDictnum, record.excludeDictnum, context.distribution))
        return "the distribution rule refuses this distribution number";
    if (!skipHost && !matchesHost(record.host, context.application, context.productVersion))
        return "the host rule refuses this channel and product version";
    return nullptr;
}

bool isRecordUsable(const PluginRecord& record, bool skipHost, const RuleContext& context)
{
    return recordRefusal(record, skipHost, context) == nullptr;
}

} // namespace addonseek
