// The runtime's record rules: the rule book's, with the runtime's row.
#include "runtime/addons/pluginrules.h"

#include <QCoreApplication>

#include "platform/addonformat/rulebook.h"
#include "runtime/product/info.h"
#include "runtime/product/product.h"

namespace cor::addons {

using addonformat::kRuntimeRules;

// Decides whether a plugin record applies to the running product. isRecordUsable joins the single
// rules, which are required fields, host and version range, expiry and distribution lists, and
// takes the values to compare with from one PluginEnvironment. The rules keep no state, but expiry
// reads the clock, so a record that passes now can fail later. Versions are compared only over the
// parts both texts have, which makes a short version stand for a whole range.
PluginEnvironment PluginEnvironment::current()
{
    return {cor::product::distribNumber(), cor::info::version(), QCoreApplication::applicationName()};
}

int compareVersions(const QString& a, const QString& b)
{
    return addonformat::compareVersions(a.toStdString(), b.toStdString());
}

bool matchesDistribution(const QString& include, const QString& exclude, const QString& distribNumber)
{
    return addonformat::matchesDistribution(include.toStdString(), exclude.toStdString(), distribNumber.toStdString());
}

bool matchesHost(const QString& host, const QString& appName, const QString& version)
{
    return addonformat::matchesHost(host.toStdString(), appName.toStdString(), version.toStdString(), kRuntimeRules);
}

bool notExpired(const QString& expired)
{
    return !addonformat::isExpired(expired.toStdString(), kRuntimeRules);
}

bool isRecordUsable(const PluginRecord& record, bool skipHost, const PluginEnvironment& env)
{
    const addonformat::RuleContext context{env.distribNumber.toStdString(), env.appName.toStdString(),
                                           env.version.toStdString()};
    return addonformat::recordRefusal(toRuleRecord(record), skipHost, context, kRuntimeRules) == nullptr;
}

} // namespace cor::addons
