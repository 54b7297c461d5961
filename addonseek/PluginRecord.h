// One plugin description of the add-on registry (a `plugin` element of plugin.plg, or the
// document element of an __attr.plg), as this library reads it.
#pragma once

#include <string>
#include <vector>

class TiXmlElement;

namespace addonformat {
struct Record;
}

namespace addonseek {

struct PluginRecord {
    std::wstring name;
    std::wstring version;
    std::wstring type;
    std::wstring mode;
    std::wstring host;
    std::wstring url;
    std::wstring desc;
    std::wstring expired;
    std::wstring entry;
    std::wstring params; // decoded from Base64
    std::wstring tag;
    std::wstring includeDictnum;
    std::wstring excludeDictnum;
    std::wstring time;
    std::wstring abandon;
    std::wstring fallbackVersion;
    std::vector<std::wstring> files; // content/file/@path, in document order, as written

    // The installed-files list: the content paths joined with ';'.
    std::wstring fileList() const;
};

// The record in the rule book's terms (UTF-8), for the record rules.
addonformat::Record toRuleRecord(const PluginRecord& record);

// An attribute's value decoded from UTF-8 and trimmed; "" when missing.
std::wstring attributeText(const TiXmlElement& element, const char* name);

// Fills `record` from `element` by the rule book's reader: name, version, type, mode and
// host always (missing ones empty), the others this library keeps only when present.
void readPluginElement(const TiXmlElement& element, PluginRecord& record);

// The `params` rule (addonformat::decodeParams): decoded as UTF-8.
std::wstring decodeParams(const std::wstring& text);

} // namespace addonseek
