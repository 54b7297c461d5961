// Plugin records: attributes, content paths, params, url placeholders, root defaults.
#include "runtime/addons/pluginrecord.h"

#include <QDomElement>
#include <QDomNode>

#include "runtime/perf/perfproxy.h"

namespace cor::addons {

namespace {

// Every field of a record: its attribute, the root's attribute that gives its default (or
// none), and whether a missing attribute empties it.
struct Field {
    const char* attribute;
    // Usually the same text as `attribute`, but not for include_dictNum, exclude_dictNum and
    // has_dynamic_url. A null pointer, as for version and diff_update, means the root cannot
    // supply a default.
    const char* rootDefault;
    // A pointer to member lets one loop fill all the fields, and lets the readers recognise
    // `params`, the one value that needs decoding.
    QString PluginRecord::*member;
};

// The order matters for the first five rows, which kAlwaysAssigned selects by index. A new row
// belongs after them unless a missing attribute is meant to empty its field.
const Field kFields[] = {
    {"name", "name", &PluginRecord::name},
    {"version", nullptr, &PluginRecord::version},
    {"type", "type", &PluginRecord::type},
    {"mode", "mode", &PluginRecord::mode},
    {"host", "host", &PluginRecord::host},
    {"url", "url", &PluginRecord::url},
    {"url_diff", "url_diff", &PluginRecord::urlDiff},
    {"desc", "desc", &PluginRecord::desc},
    {"expired", "expired", &PluginRecord::expired},
    {"entry", "entry", &PluginRecord::entry},
    {"params", "params", &PluginRecord::params},
    {"tag", "tag", &PluginRecord::tag},
    {"include_dictnum", "include_dictNum", &PluginRecord::includeDictnum},
    {"exclude_dictnum", "exclude_dictNum", &PluginRecord::excludeDictnum},
    {"time", "time", &PluginRecord::time},
    {"abandon", "abandon", &PluginRecord::abandon},
    {"location", "location", &PluginRecord::location},
    {"download_forbidden", "download_forbidden", &PluginRecord::downloadForbidden},
    {"autorun_forbidden", "autorun_forbidden", &PluginRecord::autorunForbidden},
    {"hot_upgrade", "hot_upgrade", &PluginRecord::hotUpgrade},
    {"check_filelist", "check_filelist", &PluginRecord::checkFilelist},
    {"p2p_predownload", "p2p_predownload", &PluginRecord::p2pPredownload},
    {"predownload", "predownload", &PluginRecord::predownload},
    {"flow_control", "flow_control", &PluginRecord::flowControl},
    {"flow_control_failed_action", "flow_control_failed_action", &PluginRecord::flowControlFailedAction},
    {"dynamic_url", "has_dynamic_url", &PluginRecord::dynamicUrl},
    {"last_url", "last_url", &PluginRecord::lastUrl},
    {"autorun_delaysecs", "autorun_delaysecs", &PluginRecord::autorunDelaysecs},
    {"size", "size", &PluginRecord::size},
    {"fallback_version", "fallback_version", &PluginRecord::fallbackVersion},
    {"diff_update", nullptr, &PluginRecord::diffUpdate},
    {"diff_list", "diff_list", &PluginRecord::diffList},
    {"feature_list", "feature_list", &PluginRecord::featureList},
};
// For these a root default does not survive in a `plugin` element: with type="x" on the root and
// no type on the plugin, the record's type is empty. A missing url, by contrast, keeps the root's
// value.
constexpr int kAlwaysAssigned = 5; // name, version, type, mode, host

} // namespace

QString PluginRecord::fileList() const
{
    // The result is empty when neither source names anything, and checkInstalledFiles takes an
    // empty list as everything below the directory.
    return checkFilelist.isEmpty() ? files.join(QLatin1Char(';')) : checkFilelist;
}

QString decodeParams(const QString& text)
{
    // fromBase64 stops at nothing: every character outside the alphabet is dropped first.
    QByteArray kept;
    // The test runs on the full 16-bit value before narrowing; otherwise U+0141 would be cut to
    // 0x41 and pass as 'A'. Dropping '=' does no harm, since the decoder needs no padding: "QQ=="
    // still gives "A".
    for (const QChar c : text.trimmed()) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/')
            kept.append(char(u));
    }
    QByteArray bytes = QByteArray::fromBase64(kept);
    // "QQBC", for example, decodes to 'A', a zero byte and 'B', and is cut to "A".
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes);
}

// Whatever `record` already holds acts as the default, so the caller fills it beforehand. File
// paths are appended, so reading a second element into the same record would add to its list.
void readPluginElement(const QDomElement& element, PluginRecord& record)
{
    for (int i = 0; i < int(sizeof kFields / sizeof kFields[0]); ++i) {
        const Field& f = kFields[i];
        const QLatin1String name(f.attribute);
        // Presence decides, not content: an attribute written as an empty string still replaces
        // the default.
        if (i >= kAlwaysAssigned && !element.hasAttribute(name))
            continue;
        const QString value = element.attribute(name).trimmed();
        record.*f.member = f.member == &PluginRecord::params ? decodeParams(value) : value;
    }
    for (QDomElement content = element.firstChildElement(QStringLiteral("content")); !content.isNull();
         content = content.nextSiblingElement(QStringLiteral("content"))) {
        for (QDomElement file = content.firstChildElement(QStringLiteral("file")); !file.isNull();
             file = file.nextSiblingElement(QStringLiteral("file"))) {
            // A file element without a path adds nothing. Paths are kept untrimmed, unlike the
            // attribute values.
            if (file.hasAttribute(QStringLiteral("path")))
                record.files.append(file.attribute(QStringLiteral("path")));
        }
    }
    // This has to follow the attribute loop, because the url may be a pattern inherited from the
    // root while name and version are the plugin's own. "p/$plugin_name$/$plugin_version$" with
    // name abc and version 1.2 becomes "p/abc/1.2". Only `url` is expanded; urlDiff and lastUrl
    // keep their text.
    record.url.replace(QLatin1String("$plugin_name$"), record.name);
    record.url.replace(QLatin1String("$plugin_version$"), record.version);
    record.url.replace(QLatin1String("$plugin_diffversion$"), QString());
}

namespace {

// Placeholders in a root url are left as they are, so that each plugin can fill in its own name
// and version.
PluginRecord rootDefaults(const QDomElement& root)
{
    PluginRecord defaults;
    for (const Field& f : kFields) {
        if (!f.rootDefault || !root.hasAttribute(QLatin1String(f.rootDefault)))
            continue;
        const QString value = root.attribute(QLatin1String(f.rootDefault)).trimmed();
        defaults.*f.member = f.member == &PluginRecord::params ? decodeParams(value) : value;
    }
    return defaults;
}

QList<PluginRecord> parseRecords(const QDomElement& root, const PluginRecord& defaults)
{
    COR_PERF_SCOPE("KPluginHelper::_doParseConfig: _parserPluginAttr");
    QList<PluginRecord> records;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // Every node starts from a fresh copy of the defaults, so nothing carries over from one
        // sibling to the next.
        PluginRecord record = defaults;
        const QDomElement e = node.toElement();
        if (!e.isNull() && e.tagName().trimmed().compare(QLatin1String("plugin"), Qt::CaseInsensitive) == 0)
            readPluginElement(e, record);
        // Outside the condition on purpose of the record count: a comment or an element of another
        // name also adds a record, holding the defaults with any url placeholders unexpanded.
        records.append(record);
    }
    return records;
}

} // namespace

} // namespace cor::addons

QList<cor::addons::PluginRecord> KPluginHelper::_doParseConfig(const QDomElement& root)
{
    COR_PERF_SCOPE("KPluginHelper::_doParseConfig");
    return cor::addons::parseRecords(root, cor::addons::rootDefaults(root));
}
