// The rule book of the add-on registry, once for both of its readers (addonseek's lookup and
// the runtime's reader): the plugin record and how a `plugin` element fills it, the record
// rules (host, distribution, expiry, versions) and the installed-files check.
//
// Texts are UTF-8. The readers differ in a few stated points; each difference is a column of
// ReaderRules and each reader is a row (kAddonseekRules, kRuntimeRules), so a rule is never
// written twice. A reader keeps its own file reading (cipher, XML parser, string types).
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace addonformat {

// How one reader applies the rules.
struct ReaderRules {
    // The applications that count as the suite's own for a host item "common".
    std::vector<std::string_view> suiteApplications;
    // isRecordUsable: the host rule before expiry and the distribution rule (else after).
    bool hostRuleFirst;
    // Expiry: the written value and now both as local time (else the value against UTC).
    bool expiryInLocalTime;
    // Date-times exactly "yyyy-MM-dd hh:mm:ss" (else the looser "%hd-%2hd-%2hd %2hd:%2hd:%2hd",
    // from the year 1601 on).
    bool strictDateTimes;
    // `params`: the decoded bytes taken one Latin-1 character each (else as UTF-8).
    bool paramsAsLatin1;
    // Every attribute of the record table is read (else only those the lookup needs).
    bool readsAllAttributes;
    // The url placeholders "$plugin_name$", "$plugin_version$", "$plugin_diffversion$".
    bool urlPlaceholders;
    // The installed-files list is check_filelist when that is non-empty.
    bool checkFilelist;
};

extern const ReaderRules kAddonseekRules;
extern const ReaderRules kRuntimeRules;

// The fields of a plugin record, in the order of the record table.
enum class Field : unsigned char {
    Name, Version, Type, Mode, Host, Url, UrlDiff, Desc, Expired, Entry, Params, Tag,
    IncludeDictnum, ExcludeDictnum, Time, Abandon, Location, DownloadForbidden,
    AutorunForbidden, HotUpgrade, CheckFilelist, P2pPredownload, Predownload, FlowControl,
    FlowControlFailedAction, DynamicUrl, LastUrl, AutorunDelaysecs, Size, FallbackVersion,
    DiffUpdate, DiffList, FeatureList,
};
inline constexpr std::size_t kFieldCount = std::size_t(Field::FeatureList) + 1;

struct FieldInfo {
    Field field;
    const char* attribute;   // on a `plugin` element
    const char* rootDefault; // on the `plugins` element, giving every record its start; or null
    bool lookupReads;        // read by every reader (else only by one that reads all)
};
// One row per field, in Field order.
extern const FieldInfo kFields[kFieldCount];

// One `plugin` element: its fields and the content paths (content/file/@path in document
// order, as written).
struct Record {
    std::string fields[kFieldCount];
    std::vector<std::string> files;

    std::string& operator[](Field f) { return fields[std::size_t(f)]; }
    const std::string& operator[](Field f) const { return fields[std::size_t(f)]; }
};

// What the record reader needs of an XML element; each reader answers from its own parser.
class Element {
public:
    virtual ~Element() = default;
    // The attribute's value as written (UTF-8); false when the element has none.
    virtual bool attribute(const char* name, std::string& value) const = 0;
    // The path attributes of the `file` children of the `content` children, in document
    // order; a `file` without a path is skipped.
    virtual void contentPaths(std::vector<std::string>& paths) const = 0;
};

// Reads `element` over `record`: the first five fields always (a missing one empties it),
// the others only when present; values trimmed; params decoded; the content paths appended;
// then the url placeholders where the reader has them.
void readPluginElement(const Element& element, Record& record, const ReaderRules& rules);
// The start of every record of a plugins document: the root attributes that give defaults.
Record rootDefaults(const Element& root, const ReaderRules& rules);
// The installed-files list: check_filelist where the reader has it and it is non-empty,
// else the content paths joined with ';'.
std::string fileList(const Record& record, const ReaderRules& rules);

// Trimmed; Base64-decoded skipping every character outside the alphabet ('=' included); cut
// at the first zero byte; as UTF-8 or Latin-1 (paramsAsLatin1), in UTF-8.
std::string decodeParams(std::string_view text, const ReaderRules& rules);
// Space, tab, CR, LF, FF and VT removed from both ends.
std::string_view trimmed(std::string_view text);

// A date-time "yyyy-MM-dd hh:mm:ss" (strict or loose, see ReaderRules) as an instant, taken
// as local time or as UTC; false when it does not parse or is no real date and time.
bool parseDateTime(std::string_view text, const ReaderRules& rules, bool local, std::time_t& out);

// -1, 0 or 1, part by part over the shorter of the two dotted texts; a part that is not a
// decimal number (sign allowed, white space around it ignored) counts as 0.
int compareVersions(std::string_view a, std::string_view b);
// Both empty pass; an exclude item equal to the distribution number (case ignored) fails; an
// empty include passes; else the number must be one of the include items.
bool matchesDistribution(std::string_view include, std::string_view exclude, std::string_view distribution);
// Items "name[:from-to | :exact]" separated by ';' (the range is the second ':' part);
// "common" applies to the reader's suite applications.
bool matchesHost(std::string_view host, std::string_view application, std::string_view productVersion,
                 const ReaderRules& rules);
// An empty or unparsable value passes; else expired when earlier than now.
bool isExpired(std::string_view expired, const ReaderRules& rules);

// What the record rules compare a record with.
struct RuleContext {
    std::string distribution;   // the product's distribution number ("" when unset)
    std::string application;    // the name the host rule is applied for
    std::string productVersion; // four-part product version
};

// Null when the record is usable, else the first rule (in the reader's order) it fails:
// name, version, type and host non-empty, expiry, the distribution rule on the record's
// lists, the host rule unless skipHost.
const char* recordRefusal(const Record& record, bool skipHost, const RuleContext& context,
                          const ReaderRules& rules);

// The installed-files check: nothing in `directory` written after `time` (local) plus one
// second. `list` is "" or "*.*" (everything but download.7z and __attr.plg), "<none>" (case
// ignored: nothing is checked) or ';'-separated paths relative to the directory, missing
// ones skipped. A time that does not parse passes nothing.
//
// The walk stays inside the directory: a listed path that climbs above it or passes through
// a symbolic link fails; links below it count by their own time and are never followed; each
// directory is walked once, without recursion, and the walk fails past kMaxInstalledEntries
// entries or kMaxInstalledDepth levels. `note`, when given, hears why a check failed.
bool checkInstalledFiles(const std::string& directory, std::string_view time, std::string_view list,
                         const ReaderRules& rules,
                         const std::function<void(const std::string&)>& note = nullptr);

} // namespace addonformat
