// Record rules of the add-on registry: the rule book's, with this library's row.
#include "addonseek/PluginRules.h"

#include "addonseek/WideText.h"
#include "platform/addonformat/rulebook.h"

namespace addonseek {

using addonformat::kAddonseekRules;

int compareVersions(const std::wstring& a, const std::wstring& b)
{
    return addonformat::compareVersions(toUtf8(a), toUtf8(b));
}

bool matchesDistribution(const std::wstring& include, const std::wstring& exclude,
                         const std::wstring& distribution)
{
    return addonformat::matchesDistribution(toUtf8(include), toUtf8(exclude), toUtf8(distribution));
}

bool matchesHost(const std::wstring& host, const std::wstring& application,
                 const std::wstring& productVersion)
{
    return addonformat::matchesHost(toUtf8(host), toUtf8(application), toUtf8(productVersion), kAddonseekRules);
}

bool isExpired(const std::wstring& expired)
{
    return addonformat::isExpired(toUtf8(expired), kAddonseekRules);
}

const char* recordRefusal(const PluginRecord& record, bool skipHost, const RuleContext& context)
{
    const addonformat::RuleContext rules{toUtf8(context.distribution), toUtf8(context.application),
                                         toUtf8(context.productVersion)};
    return addonformat::recordRefusal(toRuleRecord(record), skipHost, rules, kAddonseekRules);
}

bool isRecordUsable(const PluginRecord& record, bool skipHost, const RuleContext& context)
{
    return recordRefusal(record, skipHost, context) == nullptr;
}

} // namespace addonseek
