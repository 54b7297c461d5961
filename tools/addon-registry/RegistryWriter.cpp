// Writers of the add-on registry files.
#include "tools/addon-registry/RegistryWriter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "addonseek/ListSignature.h"
#include "addonseek/RegistryCipher.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/WideText.h"
#include "platform/addonformat/rulebook.h"
#include "platform/system/files.h"

namespace addonreg {

namespace {

// Every file is written under a temporary name and renamed into place: a reader (or a
// process that has the old library mapped) keeps the old file whole, never a mix.
bool writeBytes(const std::string& path, const std::string& bytes, const struct timespec* modified = nullptr,
                int newMode = -1)
{
    std::error_code ec;
    const std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    return sys::replaceFile(path, bytes, nullptr, newMode, modified);
}

bool localInstant(const std::string& localTime, struct timespec& out)
{
    std::time_t instant = 0;
    if (!addonformat::parseDateTime(localTime, addonformat::kAddonseekRules, true, instant))
        return false;
    out.tv_sec = instant;
    out.tv_nsec = 0;
    return true;
}

// Looks at each input character once, so the ampersands it adds are not escaped again. An
// apostrophe passes unchanged, which suits pluginElement because it puts values in double quotes.
std::string escapeXml(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string signListBody(const std::string& body, const std::string& privateKeyHex)
{
    return signText(addonseek::listDigestText(body), privateKeyHex);
}

// Decodes the hexadecimal key to DER, loads it, signs and encodes the signature as lower-case
// hexadecimal. Crypto++ reports a malformed key by throwing, which the handler turns into "".
std::string signText(const std::string& message, const std::string& privateKeyHex)
{
    try {
        std::string der;
        // The true argument pumps all input within the constructor, so der is complete after this
        // statement. The source owns the attached filters and deletes them; the sink only refers
        // to der.
        CryptoPP::StringSource(privateKeyHex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
        CryptoPP::RSA::PrivateKey key;
        CryptoPP::StringSource keySource(der, true);
        key.Load(keySource);
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer signer(key);
        std::string signature;
        CryptoPP::StringSource(message, true,
                               new CryptoPP::SignerFilter(rng, signer, new CryptoPP::StringSink(signature)));
        std::string hex;
        CryptoPP::StringSource(signature, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
        return hex;
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string signedListBytes(const std::string& xml, const std::string& privateKeyHex)
{
    std::string body;
    if (!addonseek::encipherRegistryBody(addonseek::listKeyText(), xml, body))
        return std::string();
    const std::string trailer = signListBody(body, privateKeyHex);
    // Readers cut a trailer of fixed size off the end, so any other length is refused. This
    // catches the "" of a failed signing and a key of another size: 512 bits give 64 bytes or 128
    // digits, 1024 bits would give 256.
    if (trailer.size() != addonseek::kListTrailerSize)
        return std::string();
    return body + trailer;
}

bool writeSignedList(const std::string& path, const std::string& xml, const std::string& privateKeyHex)
{
    const std::string bytes = signedListBytes(xml, privateKeyHex);
    // Empty bytes mean failure, and the file is then not opened, so an existing list keeps its
    // content.
    return !bytes.empty() && writeBytes(path, bytes);
}

std::string attributeFileBytes(const std::string& xml)
{
    std::string body;
    // Unlike a list, an attribute file is the enciphered body alone, with no signature trailer.
    if (!addonseek::encipherRegistryBody(addonseek::attributeKeyText(), xml, body))
        return std::string();
    return body;
}

bool writeAttributeFile(const std::string& directory, const std::string& xml)
{
    const std::string bytes = attributeFileBytes(xml);
    return !bytes.empty() && writeBytes(directory + "/__attr.plg", bytes);
}

bool setLocalWriteTime(const std::string& path, const std::string& localTime)
{
    struct timespec times[2];
    if (!localInstant(localTime, times[0]))
        return false;
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Values and file paths are escaped, but element and attribute names go in as they are, so callers
// must pass valid XML names. Without files the element closes itself and has no content child.
std::string pluginElement(const std::string& elementName,
                          const std::vector<std::pair<std::string, std::string>>& attributes,
                          const std::vector<std::string>& files)
{
    std::string xml = "<" + elementName;
    for (const auto& a : attributes)
        xml += " " + a.first + "=\"" + escapeXml(a.second) + "\"";
    if (files.empty())
        return xml + "/>";
    xml += "><content>";
    for (const std::string& f : files)
        xml += "<file path=\"" + escapeXml(f) + "\"/>";
    return xml + "</content></" + elementName + ">";
}

bool installPoolVersion(const std::string& poolDirectory, const PoolVersion& v)
{
    const std::string dir = poolDirectory + "/" + v.name + "_" + v.version;
    struct timespec installed {};
    if (!localInstant(v.time, installed) || (!v.sources.empty() && v.sources.size() != v.files.size()))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Each file arrives whole, already carrying the installation time, under its final name;
    // the attribute file that vouches for them comes last.
    for (size_t i = 0; i < v.files.size(); ++i) {
        std::string bytes = v.files[i];
        int mode = -1;
        if (!v.sources.empty()) {
            struct stat st {};
            if (!sys::readWholeFile(v.sources[i], bytes) || ::stat(v.sources[i].c_str(), &st) != 0)
                return false;
            mode = int(st.st_mode & 07777);
        }
        if (!writeBytes(dir + "/" + v.files[i], bytes, &installed, mode))
            return false;
    }
    std::vector<std::pair<std::string, std::string>> attributes = {
        {"name", v.name}, {"version", v.version}, {"type", v.type}, {"host", v.host}, {"time", v.time}};
    attributes.insert(attributes.end(), v.extra.begin(), v.extra.end());
    return writeAttributeFile(dir, pluginElement("plugin", attributes, v.files));
}

} // namespace addonreg
