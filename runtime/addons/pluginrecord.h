// One plugin description of the add-on registry as the runtime reads it (a `plugin` element
// of a plugin list, or the document element of an __attr.plg), and the list parser.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QDomElement;

namespace addonformat {
struct Record;
}

namespace cor::addons {

struct PluginRecord {
    QString name, version, type, mode, host, url, urlDiff, desc, expired, entry;
    QString params; // decoded from Base64, byte for byte as Latin-1
    QString tag, includeDictnum, excludeDictnum, time, abandon, location, downloadForbidden,
        autorunForbidden, hotUpgrade, checkFilelist, p2pPredownload, predownload, flowControl,
        flowControlFailedAction, dynamicUrl, lastUrl, autorunDelaysecs, size, fallbackVersion,
        diffUpdate, diffList, featureList;
    QStringList files; // content/file/@path in document order, as written

    // The installed-files list: check_filelist when non-empty, else the content paths
    // joined with ';'.
    QString fileList() const;
};

// The record in the rule book's terms (UTF-8), for the record rules.
addonformat::Record toRuleRecord(const PluginRecord& record);

// The `params` rule: trimmed, Base64-decoded skipping every character outside the
// alphabet ('=' included), cut at the first zero byte, each byte one Latin-1 character.
QString decodeParams(const QString& text);

// Reads `element`'s attributes over `record`: name, version, type, mode and host always
// (missing ones empty), the others only when present; values trimmed; the content paths;
// then the url placeholders "$plugin_name$", "$plugin_version$", "$plugin_diffversion$".
void readPluginElement(const QDomElement& element, PluginRecord& record);

} // namespace cor::addons

class KPluginHelper {
public:
    // The records of a plugins document: the root's attributes named in the root-default
    // list (all but `version`) start every record; each child node gives one record, a
    // `plugin` element (trimmed name, case ignored) read over those defaults, any other
    // node the defaults alone.
    static QList<cor::addons::PluginRecord> _doParseConfig(const QDomElement& root);
};
