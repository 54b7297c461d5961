// Deciphering and parsing of plugin.plg and __attr.plg bodies.
#include "addonseek/RegistryDocument.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "addonseek/RegistryCipher.h"
#include "addonseek/XmlDepthGuard.h"

namespace addonseek {

namespace {
// NUL bytes after the terminator: the parser may step up to a few bytes past it on a
// multi-byte sequence or an end marker cut off by the end of the text.
constexpr size_t kSpareNuls = 16;
} // namespace

DocumentResult parseRegistryText(const std::string& plain, TiXmlDocument& doc, size_t maxNodes)
{
    doc.Clear();
    doc.ClearError();
    try {
        std::vector<char> text(plain.size() + 1 + kSpareNuls, '\0');
        std::copy(plain.begin(), plain.end(), text.begin());
        const int depth = xmlNestingDepth(text.data(), kMaxRegistryXmlDepth, maxNodes);
        if (depth == -2)
            return DocumentResult::TooLarge;
        if (depth < 0)
            return DocumentResult::TooDeep;
        doc.Parse(text.data(), nullptr, TIXML_ENCODING_UTF8);
    } catch (const std::bad_alloc&) {
        doc.Clear();
        return DocumentResult::NoMemory;
    } catch (const std::exception&) {
        doc.Clear();
        return DocumentResult::BadXml;
    }
    if (doc.Error() || !doc.RootElement())
        return DocumentResult::BadXml;
    return DocumentResult::Ok;
}

DocumentResult parseRegistryBody(const std::string& keyText, const uint8_t* data, size_t size,
                                 TiXmlDocument& doc, size_t maxNodes)
{
    std::string plain;
    if (!decipherRegistryBody(keyText, data, size, plain))
        return DocumentResult::BadBody;
    return parseRegistryText(plain, doc, maxNodes);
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
    case DocumentResult::TooLarge:
        return "the document holds more nodes than such a file needs";
    case DocumentResult::BadXml:
        return "the plaintext is not a well-formed document";
    case DocumentResult::NoMemory:
        return "out of memory";
    }
    return "unknown";
}

} // namespace addonseek
