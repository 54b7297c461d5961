// The runtime's rules for plugin records: the host rule, the distribution rule, expiry in
// local time, version comparison. They are the rule book's (platform/addonformat/rulebook.h)
// with the runtime's row: "pdf" counts as a suite application; the host rule comes before
// expiry; date-times are read exactly as "yyyy-MM-dd hh:mm:ss".
#pragma once

#include <QString>

#include "runtime/addons/pluginrecord.h"

namespace cor::addons {

// What the rules compare with: the distribution number, the product version and the
// application name.
struct PluginEnvironment {
    QString distribNumber;
    QString version;
    QString appName;

    // cor::product::distribNumber(), cor::info::version(), the Qt application's name.
    static PluginEnvironment current();
};

// -1, 0 or 1, part by part over the shorter of the two dotted texts (a part that is not a
// number counts as 0): 11.1 equals 11.1.0.10000.
int compareVersions(const QString& a, const QString& b);
bool matchesDistribution(const QString& include, const QString& exclude, const QString& distribNumber);
bool matchesHost(const QString& host, const QString& appName, const QString& version);
// An empty or unparsable `expired` passes; otherwise it must not be earlier than now
// (both local time).
bool notExpired(const QString& expired);
// name, version, type non-empty; host non-empty; unless skipped the host rule; expiry;
// the distribution rule on the record's own lists.
bool isRecordUsable(const PluginRecord& record, bool skipHost, const PluginEnvironment& env);

} // namespace cor::addons
