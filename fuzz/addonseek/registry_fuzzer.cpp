// Fuzzes the decipher-and-parse stage of the add-on registry files. The first byte picks
// the input's form: 0 an __attr.plg file (also through the attribute-file reader, with its
// size and node bounds), 1 a plugin.plg file (signature checked, then the body deciphered
// and parsed as the reader would after a good signature), 3 the plaintext of an attribute
// file (through its node bound), otherwise the plaintext itself (so the fuzzer steers the
// XML). After every parse the tree's element depth is checked against the nesting-depth
// pre-scan, which must never report less than the parser reached, and an accepted
// attribute file must not hold more nodes than the pre-scan allowed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml.h>

#include "addonseek/ListSignature.h"
#include "addonseek/PluginRecord.h"
#include "addonseek/RegistryCipher.h"
#include "addonseek/RegistryDocument.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/RegistryReader.h"
#include "addonseek/XmlDepthGuard.h"
#include "tests/addonseek/xml_tree.h"

using namespace addonseek;
using addontest::treeDepth;

namespace {

void checkPlaintext(const std::string& plain)
{
    std::vector<char> text(plain.begin(), plain.end());
    text.resize(text.size() + 17, '\0');
    const int scan = xmlNestingDepth(text.data(), kMaxRegistryXmlDepth);
    TiXmlDocument doc;
    const DocumentResult r = parseRegistryText(plain, doc);
    if (r == DocumentResult::TooDeep)
        return;
    // Accepted by the pre-scan: the parser must not have gone deeper than it said.
    if (scan < 0 || treeDepth(&doc) > scan + 1)
        std::abort();
    if (r != DocumentResult::Ok)
        return;
    const TiXmlElement* root = doc.RootElement();
    PluginRecord record;
    readPluginElement(*root, record);
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        PluginRecord child;
        readPluginElement(*e, child);
    }
}

size_t nodeCount(const TiXmlNode* root)
{
    size_t n = 0;
    std::vector<const TiXmlNode*> stack{root};
    while (!stack.empty()) {
        const TiXmlNode* node = stack.back();
        stack.pop_back();
        for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) {
            ++n;
            stack.push_back(c);
        }
    }
    return n;
}

// An attribute file's plaintext under the reader's node bound.
void checkAttributePlaintext(const std::string& plain)
{
    TiXmlDocument doc;
    const DocumentResult r = parseRegistryText(plain, doc, kMaxAttributeFileNodes);
    if (r != DocumentResult::Ok)
        return;
    if (nodeCount(&doc) > kMaxAttributeFileNodes)
        std::abort();
    PluginRecord record;
    readPluginElement(*doc.RootElement(), record);
    (void)record.fileList();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    std::string plain;
    if (mode == 0) {
        if (decipherRegistryBody(attributeKeyText(), data, size, plain)) {
            checkPlaintext(plain);
            checkAttributePlaintext(plain);
        }
        PluginRecord record;
        (void)readAttributeBytes(std::string(reinterpret_cast<const char*>(data), size), record);
    } else if (mode == 1) {
        const std::string_view file(reinterpret_cast<const char*>(data), size);
        (void)verifyListBytes(file, listPublicKeyText());
        if (size >= kListTrailerSize
            && decipherRegistryBody(listKeyText(), data, size - kListTrailerSize, plain))
            checkPlaintext(plain);
    } else if (mode == 3) {
        checkAttributePlaintext(std::string(reinterpret_cast<const char*>(data), size));
    } else {
        checkPlaintext(std::string(reinterpret_cast<const char*>(data), size));
    }
    return 0;
}
