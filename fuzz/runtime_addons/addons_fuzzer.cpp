// Fuzzes the runtime's reading of the add-on registry files. The first byte picks the
// form of the rest: 0 an __attr.plg file, 1 a plugin.plg file (its signature checked, then
// its body deciphered and parsed as after a good signature), 2 a KDES round trip of the
// bytes, anything else the plaintext itself (so the fuzzer steers the XML). Every parsed
// document must nest no deeper than the bound the pre-scan enforces.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <QDomDocument>
#include <QDomElement>

#include "platform/addonformat/addonformat.h"
#include "runtime/addons/KDES.h"
#include "runtime/addons/pluginrecord.h"
#include "runtime/addons/registryfile.h"

using namespace cor::addons;

namespace {

int depthOf(const QDomNode& root)
{
    int deepest = 0;
    std::vector<std::pair<QDomNode, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        for (QDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
            const int d = c.isElement() ? depth + 1 : depth;
            deepest = d > deepest ? d : deepest;
            stack.emplace_back(c, d);
        }
    }
    return deepest;
}

void use(const QDomDocument& doc)
{
    if (depthOf(doc) > addonformat::kMaxDocumentDepth)
        std::abort();
    const QDomElement root = doc.documentElement();
    PluginRecord record;
    readPluginElement(root, record);
    (void)record.fileList();
    (void)KPluginHelper::_doParseConfig(root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QDomDocument doc;
    if (mode == 0) {
        if (parseRegistryBody(attributeKeyText(), rest, doc, int(addonformat::kMaxAttributeFileNodes))
            == ParseResult::Ok)
            use(doc);
    } else if (mode == 1) {
        (void)verifyListBytes(rest, listPublicKeyText());
        const int trailer = int(addonformat::kListTrailerSize);
        if (rest.size() >= trailer
            && parseRegistryBody(listKeyText(), rest.left(rest.size() - trailer), doc) == ParseResult::Ok)
            use(doc);
    } else if (mode == 2) {
        cor::KDES des;
        QByteArray bytes = rest;
        if (des.encrypt(QStringLiteral("fuzz-key"), bytes)) {
            if (bytes.size() % 8 != 0 || bytes.size() <= rest.size() || !des.decrypt(QStringLiteral("fuzz-key"), bytes)
                || bytes != rest)
                std::abort(); // every padded text deciphers back to itself
        }
        QByteArray raw = rest;
        (void)des.decrypt(listKeyText(), raw);
    } else if (parseRegistryText(rest, doc) == ParseResult::Ok) {
        use(doc);
    }
    return 0;
}
