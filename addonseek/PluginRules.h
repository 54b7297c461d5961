// The rules a plugin description must pass before the lookup uses it: required fields,
// expiry, the distribution rule and the host rule. They are the rule book's
// (platform/addonformat/rulebook.h) with this library's row: the suite is orrin, pellan and
// tabor; expiry is the written value against UTC; the checks run in the order above.
#pragma once

#include <string>

#include "addonseek/PluginRecord.h"

namespace addonseek {

// What the rules compare a record with.
struct RuleContext {
    std::wstring distribution;   // the product's distribution number ("" when unset)
    std::wstring application;    // the channel name the host rule is applied for
    std::wstring productVersion; // four-part product version
};

// name, version, type and host non-empty; not expired; the distribution rule; then,
// unless skipHost, the host rule. Fails at the first failing step.
bool isRecordUsable(const PluginRecord& record, bool skipHost, const RuleContext& context);

// The same rules, naming the first one that fails (null when the record is usable); for
// the administrator's check tool.
const char* recordRefusal(const PluginRecord& record, bool skipHost, const RuleContext& context);

// Both empty pass; an exclude item equal to the distribution number (case ignored) fails;
// an empty include passes; otherwise the number must be one of the include items.
bool matchesDistribution(const std::wstring& include, const std::wstring& exclude,
                         const std::wstring& distribution);

// The host rule: items "name[:from-to | :exact]" separated by ';' (the range is the second
// ':' part); "common" applies to the suite's own applications.
bool matchesHost(const std::wstring& host, const std::wstring& application,
                 const std::wstring& productVersion);

// Dotted versions compared part by part over the shorter length: -1, 0 or 1 (a part that is
// not a number counts as 0).
int compareVersions(const std::wstring& a, const std::wstring& b);

// An empty or unparsable `expired` passes; otherwise the record is expired when the
// written date-time is earlier than the current UTC time.
bool isExpired(const std::wstring& expired);

} // namespace addonseek
