/*
 * Edits one plugin's entries in a list as a cycle of read, check, change and write. Both entry
 * points load the list into a TinyXML document with loadList, drop the entries of one name with
 * removeNamed, and pass the document to save, which enciphers and signs the whole list again.
 * Steps report through MergeResult, and any result but Ok from loading ends the edit before the
 * file is touched.
 */
#include "tools/addon-registry/ListMerge.h"

#include <filesystem>

#include <tinyxml.h>

#include "addonseek/ListSignature.h"
#include "addonseek/RegistryCipher.h"
#include "addonseek/RegistryDocument.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/RegistryReader.h"
#include "addonseek/WideText.h"
#include "tools/addon-registry/RegistryWriter.h"

namespace addonreg {

const char* mergeResultText(MergeResult r)
{
    switch (r) {
    case MergeResult::Ok: return "ok";
    case MergeResult::Unreadable: return "the existing list cannot be read";
    case MergeResult::NotSigned: return "the existing list is not signed with this build's list key";
    case MergeResult::Unparsable: return "the existing list does not decipher or parse";
    case MergeResult::BadEntry: return "the entry is not one <plugin> element with a name";
    case MergeResult::WriteFailed: return "the list cannot be written";
    case MergeResult::NoKey: return "no signing key: this build trusts a release key";
    }
    return "?";
}

namespace {

// The existing list's document, or a new empty <plugins> one when there is no list.
MergeResult loadList(const std::string& listPath, TiXmlDocument& doc, bool& existed)
{
    std::error_code ec;
    existed = std::filesystem::exists(listPath, ec);
    if (!existed) {
        doc.Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugins>\n</plugins>\n");
        return MergeResult::Ok;
    }
    std::string bytes;
    if (!addonseek::readWholeFile(addonseek::fromUtf8(listPath), bytes))
        return MergeResult::Unreadable;
    // The signature covers the bytes as they lie in the file, so it is checked before anything is
    // deciphered or parsed.
    if (!addonseek::verifyListBytes(bytes, addonseek::listPublicKeyText()))
        return MergeResult::NotSigned;
    std::string plain;
    // The size test must come first: the subtraction below is unsigned and would wrap for a file
    // shorter than the trailer.
    if (bytes.size() < addonseek::kListTrailerSize
        || !addonseek::decipherRegistryBody(addonseek::listKeyText(),
                                            reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size() - addonseek::kListTrailerSize, plain))
        return MergeResult::Unparsable;
    // Requiring a root here lets removeListEntry pass RootElement() on without a null check.
    if (addonseek::parseRegistryText(plain, doc) != addonseek::DocumentResult::Ok || !doc.RootElement())
        return MergeResult::Unparsable;
    return MergeResult::Ok;
}

// Removes the root's children named `name`; answers whether any entry is left.
bool removeNamed(TiXmlElement* root, const std::string& name)
{
    for (TiXmlElement* e = root->FirstChildElement(); e;) {
        // Fetched before the removal, because RemoveChild deletes the element and its sibling link
        // with it.
        TiXmlElement* next = e->NextSiblingElement();
        const char* n = e->Attribute("name");
        if (n && name == n)
            root->RemoveChild(e);
        e = next;
    }
    // Elements of any kind count, even those without a name attribute; comments and text do not.
    return root->FirstChildElement() != nullptr;
}

// WriteFailed also stands for a key that does not load, since writeSignedList answers false in
// both cases.
MergeResult save(const std::string& listPath, const TiXmlDocument& doc, const std::string& key)
{
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return writeSignedList(listPath, printer.Str(), key) ? MergeResult::Ok : MergeResult::WriteFailed;
}

} // namespace

MergeResult mergeListEntry(const std::string& listPath, const std::string& entryXml, const std::string& key)
{
    if (key.empty())
        return MergeResult::NoKey;
    TiXmlDocument entryDoc;
    entryDoc.Parse(entryXml.c_str());
    const TiXmlElement* entry = entryDoc.RootElement();
    if (entryDoc.Error() || !entry || !entry->Attribute("name"))
        return MergeResult::BadEntry;
    TiXmlDocument doc;
    bool existed = false;
    const MergeResult loaded = loadList(listPath, doc, existed);
    if (loaded != MergeResult::Ok)
        return loaded;
    TiXmlElement* root = doc.RootElement();
    if (!root)
        return MergeResult::Unparsable;
    removeNamed(root, entry->Attribute("name"));
    // InsertEndChild stores a copy, so entryDoc keeps its own element. A replaced entry moves to
    // the end: merging a into a, b, c gives b, c, a.
    root->InsertEndChild(*entry);
    return save(listPath, doc, key);
}

MergeResult removeListEntry(const std::string& listPath, const std::string& pluginName, const std::string& key)
{
    TiXmlDocument doc;
    bool existed = false;
    const MergeResult loaded = loadList(listPath, doc, existed);
    if (loaded != MergeResult::Ok)
        return loaded;
    if (!existed)
        return MergeResult::Ok;
    // Deleting the file needs no signature, so the key is tested only after this branch, when a
    // list has to be written.
    if (!removeNamed(doc.RootElement(), pluginName)) {
        std::error_code ec;
        return std::filesystem::remove(listPath, ec) ? MergeResult::Ok : MergeResult::WriteFailed;
    }
    if (key.empty())
        return MergeResult::NoKey;
    return save(listPath, doc, key);
}

} // namespace addonreg
