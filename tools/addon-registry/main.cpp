// addon-registry: lays out and inspects the suite's add-on registry.
//
//   addon-registry list <plugin.plg> <plain.xml> [--signing-key <hex file>]
//       enciphers a plugins document and signs it (default: the build's own signing key;
//       a build given a release key has none and needs --signing-key)
//   addon-registry attr <directory> <plain.xml>
//       writes <directory>/__attr.plg from a plugin element
//   addon-registry install <pool> <name> <version> "<yyyy-MM-dd hh:mm:ss>" <source file>...
//       installs a version: <pool>/<name>_<version> with copies of the files, their
//       last-write times set to the installation time, and its __attr.plg; each file is
//       written under a temporary name and renamed into place (the attribute file last),
//       so installing again under a process that runs the add-on leaves its mapping whole
//   addon-registry show <file.plg>
//       prints the plaintext of a list (after its signature check) or an attribute file
//   addon-registry where
//       prints the list folder and the pool folder that the lookup reads for this user and
//       machine ("list <dir>", "pool <dir>", "version <product version>")
//   addon-registry merge <plugin.plg> <entry.xml> [--signing-key <hex file>]
//       puts one <plugin> element into a list in place of the entries of its name, or
//       appends it; refuses a list that does not verify or parse
//   addon-registry unmerge <plugin.plg> <name> [--signing-key <hex file>]
//       removes the entries of a plugin name (the file goes when none is left)
//   addon-registry --check <dir> [--product-version V] [--distribution N]
//       runs the lookup of photo.dll over the add-on base <dir> (the folder holding
//       "addons") and reports, step by step, why each candidate is accepted or refused
//
// Keys come from the build settings; nothing here prints a key.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "addonseek/DiscoveryState.h"
#include "addonseek/InstallDiscovery.h"
#include "addonseek/ListSignature.h"
#include "addonseek/LookupTrace.h"
#include "addonseek/PluginLookup.h"
#include "addonseek/RegistryCipher.h"
#include "addonseek/RegistryDocument.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/RegistryReader.h"
#include "addonseek/WideText.h"
#include "platform/system/files.h"
#include "tools/addon-registry/RegistryWriter.h"
#include "tools/addon-registry/BuildSigningKey.h"
#include "tools/addon-registry/ListMerge.h"

namespace {

int usage()
{
    std::cerr << "usage:\n"
                 "  addon-registry list <plugin.plg> <plain.xml> [--signing-key <hex file>]\n"
                 "  addon-registry attr <directory> <plain.xml>\n"
                 "  addon-registry install <pool> <name> <version> \"<yyyy-MM-dd hh:mm:ss>\" <file>...\n"
                 "  addon-registry show <file.plg>\n"
                 "  addon-registry where\n"
                 "  addon-registry merge <plugin.plg> <entry.xml> [--signing-key <hex file>]\n"
                 "  addon-registry unmerge <plugin.plg> <name> [--signing-key <hex file>]\n"
                 "  addon-registry --check <dir> [--product-version V] [--distribution N]\n";
    return 2;
}

std::string trimmedAscii(std::string s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    return s.substr(b);
}

int cmdList(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    std::string key = addonreg::buildSigningKeyHex();
    for (int i = 4; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--signing-key") == 0) {
            if (!sys::readWholeFile(argv[i + 1], key)) {
                std::cerr << "cannot read the signing key file\n";
                return 1;
            }
            key = trimmedAscii(key);
        }
    if (key.empty()) {
        std::cerr << "this build trusts a release key and holds no signing key: give --signing-key\n";
        return 1;
    }
    std::string xml;
    if (!sys::readWholeFile(argv[3], xml)) {
        std::cerr << "cannot read " << argv[3] << "\n";
        return 1;
    }
    if (!addonreg::writeSignedList(argv[2], xml, key)) {
        std::cerr << "cannot write " << argv[2] << " (or the signing key does not load)\n";
        return 1;
    }
    std::cout << "wrote " << argv[2] << "\n";
    return 0;
}

int cmdAttr(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    std::string xml;
    if (!sys::readWholeFile(argv[3], xml)) {
        std::cerr << "cannot read " << argv[3] << "\n";
        return 1;
    }
    if (!addonreg::writeAttributeFile(argv[2], xml)) {
        std::cerr << "cannot write " << argv[2] << "/__attr.plg\n";
        return 1;
    }
    std::cout << "wrote " << argv[2] << "/__attr.plg\n";
    return 0;
}

int cmdInstall(int argc, char** argv)
{
    if (argc < 7)
        return usage();
    addonreg::PoolVersion v;
    v.name = argv[3];
    v.version = argv[4];
    v.time = argv[5];
    const std::string dir = std::string(argv[2]) + "/" + v.name + "_" + v.version;
    for (int i = 6; i < argc; ++i) {
        v.files.push_back(std::filesystem::path(argv[i]).filename().string());
        v.sources.push_back(argv[i]);
    }
    if (!addonreg::installPoolVersion(argv[2], v)) {
        std::cerr << "cannot lay out " << dir
                  << " (are the files readable and the time \"yyyy-MM-dd hh:mm:ss\"?)\n";
        return 1;
    }
    std::cout << "installed " << dir << "\n";
    return 0;
}

int cmdWhere()
{
    std::cout << "list " << addonseek::toUtf8(addonseek::addonDirectory(addonseek::AddonDirKind::List, true)) << "\n"
              << "pool " << addonseek::toUtf8(addonseek::addonDirectory(addonseek::AddonDirKind::Pool, true)) << "\n"
              << "version " << addonseek::toUtf8(addonseek::lookupRuleContext(true).productVersion) << "\n";
    return 0;
}

// The signing key of a list edit: --signing-key <file> among the arguments, else the build's.
bool editKey(int argc, char** argv, std::string& key)
{
    key = addonreg::buildSigningKeyHex();
    for (int i = 4; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--signing-key") == 0) {
            if (!sys::readWholeFile(argv[i + 1], key)) {
                std::cerr << "cannot read the signing key file\n";
                return false;
            }
            key = trimmedAscii(key);
        }
    return true;
}

int cmdMerge(int argc, char** argv, bool remove)
{
    if (argc < 4)
        return usage();
    std::string key;
    if (!editKey(argc, argv, key))
        return 1;
    addonreg::MergeResult r;
    if (remove) {
        r = addonreg::removeListEntry(argv[2], argv[3], key);
    } else {
        std::string xml;
        if (!sys::readWholeFile(argv[3], xml)) {
            std::cerr << "cannot read " << argv[3] << "\n";
            return 1;
        }
        r = addonreg::mergeListEntry(argv[2], xml, key);
    }
    if (r != addonreg::MergeResult::Ok) {
        std::cerr << argv[2] << ": " << addonreg::mergeResultText(r) << "\n";
        return 3;
    }
    return 0;
}

int cmdShow(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    std::string bytes;
    if (!addonseek::readWholeFile(addonseek::fromUtf8(argv[2]), bytes)) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }
    const bool isList = std::filesystem::path(argv[2]).filename() != "__attr.plg";
    std::string plain;
    if (isList) {
        const bool signedOk = addonseek::verifyListBytes(bytes, addonseek::listPublicKeyText());
        std::cout << "signature: " << (signedOk ? "verifies" : "DOES NOT VERIFY") << "\n";
        if (bytes.size() < addonseek::kListTrailerSize
            || !addonseek::decipherRegistryBody(addonseek::listKeyText(),
                                                reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size() - addonseek::kListTrailerSize, plain)) {
            std::cerr << "the body does not decipher\n";
            return 1;
        }
    } else if (!addonseek::decipherRegistryBody(addonseek::attributeKeyText(),
                                                reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size(), plain)) {
        std::cerr << "the body does not decipher\n";
        return 1;
    }
    TiXmlDocument doc;
    const addonseek::DocumentResult r = addonseek::parseRegistryText(plain, doc);
    if (r != addonseek::DocumentResult::Ok) {
        std::cerr << addonseek::documentResultText(r) << "\n";
        return 1;
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    std::cout << printer.Str();
    return 0;
}

class PrintTrace : public addonseek::LookupTrace {
public:
    void note(int depth, const std::string& line) override
    {
        std::cout << std::string(size_t(depth) * 2, ' ') << line << "\n";
    }
};

int cmdCheck(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    addonseek::DiscoveryState& state = addonseek::discoveryState();
    state.addonBase = addonseek::fromUtf8(argv[2]);
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--product-version") == 0) {
            state.version = addonseek::fromUtf8(argv[i + 1]);
            state.versionKnown = true;
        } else if (std::strcmp(argv[i], "--distribution") == 0) {
            state.distribution = addonseek::fromUtf8(argv[i + 1]);
        } else {
            return usage();
        }
    }
    using addonseek::toUtf8;
    std::cout << "add-on base        " << argv[2] << "\n";
    std::cout << "office directory   \"" << toUtf8(addonseek::findOfficeDirectory()) << "\"\n";
    std::cout << "product version    " << toUtf8(addonseek::productVersion(true)) << "\n";
    std::cout << "distribution       \"" << toUtf8(addonseek::distributionNumber()) << "\"\n";
    std::cout << "channel            " << toUtf8(addonseek::kChannelName) << "\n";
    PrintTrace trace;
    addonseek::TraceScope scope(&trace);
    const std::wstring result = addonseek::lookupPluginDirectory(L"photo", L"photo.dll", true);
    std::cout << "result             " << toUtf8(result) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];
    if (cmd == "list")
        return cmdList(argc, argv);
    if (cmd == "attr")
        return cmdAttr(argc, argv);
    if (cmd == "install")
        return cmdInstall(argc, argv);
    if (cmd == "where")
        return cmdWhere();
    if (cmd == "merge" || cmd == "unmerge")
        return cmdMerge(argc, argv, cmd == "unmerge");
    if (cmd == "show")
        return cmdShow(argc, argv);
    if (cmd == "--check")
        return cmdCheck(argc, argv);
    return usage();
}
