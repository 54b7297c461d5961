// The reader of plugin.plg and __attr.plg.
#include "addonseek/RegistryReader.h"

#include <tinyxml.h>

#include "addonseek/ListSignature.h"
#include "addonseek/LookupTrace.h"
#include "addonseek/RegistryDocument.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/WideText.h"
#include "platform/system/files.h"

namespace addonseek {

// Turns the two enciphered registry files into record data. Both routes load the whole file, pass
// its bytes with the matching key to parseRegistryBody and let readPluginElement fill a
// PluginRecord. The list route verifies a signature before deciphering, then picks an entry by
// name and rules; the attribute route has no signature and works under tighter size and node
// limits.
bool readWholeFile(const std::wstring& path, std::string& bytes, size_t maxBytes)
{
    return sys::readWholeFile(toUtf8(path), bytes, maxBytes);
}

namespace {

std::string trimmedName(const char* value)
{
    // A null value is taken as empty text; the round trip through wide text is needed because
    // trimmed works on wide strings.
    return toUtf8(trimmed(fromUtf8(value ? value : "")));
}

} // namespace

bool readPluginListFile(const std::wstring& path, const std::wstring& pluginName,
                        const RuleContext& context, std::wstring& version,
                        std::wstring& fallbackVersion)
{
    traceNote(1, "plugin list " + toUtf8(path));
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        traceNote(2, "cannot be read (missing, not a file, or larger than 16 MiB)");
        return false;
    }
    if (!verifyListBytes(bytes, listPublicKeyText())) {
        traceNote(2, "signature does not verify (" + std::to_string(bytes.size()) + " bytes)");
        return false;
    }
    traceNote(2, "signature verifies");

    TiXmlDocument doc;
    // The trailer is cut off so that the cipher gets only the body, whose length must be a
    // non-zero multiple of 8. The subtraction is unsigned and presupposes at least
    // kListTrailerSize bytes. No node limit is passed, so only the nesting depth is bounded.
    const DocumentResult parsed = parseRegistryBody(
        listKeyText(), reinterpret_cast<const uint8_t*>(bytes.data()),
        bytes.size() - kListTrailerSize, doc);
    if (parsed != DocumentResult::Ok) {
        traceNote(2, std::string("refused: ") + documentResultText(parsed));
        return false;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!equalsNoCase(fromUtf8(trimmedName(root->Value())), L"plugins")) {
        traceNote(2, "refused: document element is \"" + trimmedName(root->Value()) + "\", not plugins");
        return false;
    }
    const std::wstring include = attributeText(*root, "include_dictnum");
    const std::wstring exclude = attributeText(*root, "exclude_dictnum");
    if (!matchesDistribution(include, exclude, context.distribution)) {
        traceNote(2, "refused: list-wide distribution rule (include \"" + toUtf8(include) + "\", exclude \""
                         + toUtf8(exclude) + "\", distribution number \"" + toUtf8(context.distribution) + "\")");
        return false;
    }
    int index = 0;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!equalsNoCase(fromUtf8(trimmedName(e->Value())), L"plugin"))
            continue;
        // Counts from 1 over plugin elements of whatever name, so traced numbers give the position
        // in the list.
        ++index;
        PluginRecord record;
        readPluginElement(*e, record);
        if (record.name != pluginName)
            continue;
        // A refused entry does not end the search: if entries 1 and 3 share the name and 1 is
        // refused, 3 can still supply the version.
        if (const char* why = recordRefusal(record, true, context)) {
            traceNote(2, "entry " + std::to_string(index) + " (version \"" + toUtf8(record.version)
                             + "\") not usable: " + why);
            continue;
        }
        traceNote(2, "entry " + std::to_string(index) + ": version \"" + toUtf8(record.version)
                         + "\", fallback versions \"" + toUtf8(record.fallbackVersion) + "\"");
        // The outputs are written only here, so a false return leaves the caller's strings
        // untouched.
        version = record.version;
        fallbackVersion = record.fallbackVersion;
        return true;
    }
    traceNote(2, "no usable entry for \"" + toUtf8(pluginName) + "\"");
    return false;
}

DocumentResult readAttributeBytes(const std::string& bytes, PluginRecord& record)
{
    // Repeated here because callers may pass bytes that did not come through readAttributeFile.
    if (bytes.size() > kMaxAttributeFileSize)
        return DocumentResult::TooLarge;
    TiXmlDocument doc;
    const DocumentResult parsed =
        parseRegistryBody(attributeKeyText(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                          doc, kMaxAttributeFileNodes);
    if (parsed != DocumentResult::Ok)
        return parsed;
    // Cleared so that no field of an earlier read survives, and only after a successful parse, so
    // a refusal leaves the record as it was.
    record = PluginRecord();
    readPluginElement(*doc.RootElement(), record);
    return DocumentResult::Ok;
}

bool readAttributeFile(const std::wstring& directory, PluginRecord& record)
{
    const std::wstring path = joinPath(directory, L"__attr.plg");
    std::string bytes;
    if (!readWholeFile(path, bytes, kMaxAttributeFileSize)) {
        traceNote(2, "attribute file cannot be read (missing, not a file, or larger than 256 KiB)");
        return false;
    }
    const DocumentResult parsed = readAttributeBytes(bytes, record);
    if (parsed != DocumentResult::Ok) {
        traceNote(2, std::string("attribute file refused: ") + documentResultText(parsed));
        return false;
    }
    return true;
}

} // namespace addonseek
