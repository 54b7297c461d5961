// Deciphering and parsing of plugin.plg and __attr.plg bodies.
#include "addonseek/RegistryDocument.h"

#include <vector>

#include "addonseek/RegistryCipher.h"
#include "addonseek/XmlDepthGuard.h"

namespace addonseek {

namespace {
// NUL bytes after the terminator: the parser may step up to a few bytes past it on a
// multi-byte sequence or an end marker cut off by the end of the text.
constexpr size_t kSpareNuls = 16;
} // namespace

DocumentResult parseRegistryText(const std::string& plain, TiXmlDocument& doc)
{
    doc.Clear();
    doc.ClearError();
    std::vector<char> text(plain.size() + 1 + kSpareNuls, '\0');
    std::copy(plain.begin(), plain.end(), text.begin());
    if (xmlNestingDepth(text.data(), kMaxRegistryXmlDepth) < 0)
        return DocumentResult::TooDeep;
    try {
        doc.Parse(text.data(), nullptr, TIXML_ENCODING_UTF8);
    } catch (const std::exception&) {
        doc.Clear();
        return DocumentResult::BadXml;
    }
    if (doc.Error() || !doc.RootElement())
        return DocumentResult::BadXml;
    return DocumentResult::Ok;
}

DocumentResult parseRegistryBody(const std::string& keyText, const uint8_t* data, size_t size,
                                 TiXmlDocument& doc)
{
    std::string plain;
    if (!decipherRegistryBody(keyText, data, size, plain))
        return DocumentResult::BadBody;
    return parseRegistryText(plain, doc);
}

const char* documentResultText(DocumentResult r)
{
    switch (r) {
    case DocumentResult::Ok:
        return "ok";
    case DocumentResult::BadBody:
        return "the body is empty, not a multiple of 8 bytes, or does not decipher";
    case DocumentResult::TooDeep:
        return "the document is nested too deeply";
    case DocumentResult::BadXml:
        return "the plaintext is not a well-formed document";
    }
    return "unknown";
}

} // namespace addonseek
