// Reading plugin elements into records.
#include "addonseek/PluginRecord.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <tinyxml.h>

#include "addonseek/WideText.h"

namespace addonseek {

// Turns plugin XML elements into PluginRecord values. readPluginElement reads the attributes
// through attributeText, passes `params` on through decodeParams, and collects the file paths,
// which fileList later joins into one text. Text is converted from UTF-8 on the way in.
std::wstring PluginRecord::fileList() const
{
    std::wstring out;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i)
            out += L';';
        out += files[i];
    }
    return out;
}

std::wstring attributeText(const TiXmlElement& element, const char* name)
{
    // A missing attribute and a blank one both give "", so a caller that must tell them apart has
    // to ask the element itself.
    const char* v = element.Attribute(name);
    return v ? trimmed(fromUtf8(v)) : std::wstring();
}

std::wstring decodeParams(const std::wstring& text)
{
    const std::string base64 = toUtf8(trimmed(text));
    std::string decoded;
    try {
        // The decoder skips characters outside the alphabet, the pad character included.
        CryptoPP::StringSource(base64, true,
                               new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
    } catch (const std::exception&) {
        return std::wstring();
    }
    // "YWIAY2Q=" decodes to the bytes "ab", zero, "cd", and is cut to "ab".
    const size_t zero = decoded.find('\0');
    if (zero != std::string::npos)
        decoded.resize(zero);
    return fromUtf8(decoded);
}

void readPluginElement(const TiXmlElement& element, PluginRecord& record)
{
    // These five are overwritten even when the attribute is missing, so a reused record keeps none
    // of their old values.
    record.name = attributeText(element, "name");
    record.version = attributeText(element, "version");
    record.type = attributeText(element, "type");
    record.mode = attributeText(element, "mode");
    record.host = attributeText(element, "host");

    struct Optional {
        const char* attribute;
        std::wstring PluginRecord::*field;
    };
    // Each row pairs an attribute with the member it fills; a further plain text attribute needs
    // only a row here.
    static const Optional optional[] = {
        {"url", &PluginRecord::url},
        {"desc", &PluginRecord::desc},
        {"expired", &PluginRecord::expired},
        {"entry", &PluginRecord::entry},
        {"tag", &PluginRecord::tag},
        {"include_dictnum", &PluginRecord::includeDictnum},
        {"exclude_dictnum", &PluginRecord::excludeDictnum},
        {"time", &PluginRecord::time},
        {"abandon", &PluginRecord::abandon},
        {"fallback_version", &PluginRecord::fallbackVersion},
    };
    // The presence test keeps the record's earlier value when the attribute is missing; without it
    // the field would be emptied.
    for (const Optional& o : optional)
        if (element.Attribute(o.attribute))
            record.*(o.field) = attributeText(element, o.attribute);
    // Handled outside the table because the value has to be decoded.
    if (element.Attribute("params"))
        record.params = decodeParams(attributeText(element, "params"));

    // Paths are appended and `files` is not cleared, so reading a second element into the same
    // record adds to the first one's list.
    for (const TiXmlElement* content = element.FirstChildElement("content"); content;
         content = content->NextSiblingElement("content")) {
        for (const TiXmlElement* file = content->FirstChildElement("file"); file;
             file = file->NextSiblingElement("file")) {
            const char* path = file->Attribute("path");
            // Unlike the attributes above, the path is not trimmed; a `file` element without a
            // path is passed over.
            if (path)
                record.files.push_back(fromUtf8(path));
        }
    }
}

} // namespace addonseek
