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
#include "addonseek/RegistryTime.h"
#include "addonseek/WideText.h"

namespace addonreg {

namespace {

// An error from creating the directory is not tested on its own: the stream then fails to open and
// the result is false.
bool writeBytes(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    const std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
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
    addonseek::RegistryTime t;
    std::time_t instant = 0;
    if (!addonseek::parseRegistryTime(addonseek::fromUtf8(localTime), t) || !addonseek::localInstant(t, instant))
        return false;
    // utimensat takes the access time first and the modification time second; both get the same
    // whole second.
    struct timespec times[2];
    times[0].tv_sec = instant;
    times[0].tv_nsec = 0;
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

// Works in the order files, attribute file, times, and stops at the first failure, leaving what
// was already written in place.
bool installPoolVersion(const std::string& poolDirectory, const PoolVersion& v)
{
    const std::string dir = poolDirectory + "/" + v.name + "_" + v.version;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const std::string& f : v.files) {
        // A relative path with folders in it works too, because writeBytes creates the parent
        // directory of each file.
        if (!writeBytes(dir + "/" + f, f))
            return false;
    }
    std::vector<std::pair<std::string, std::string>> attributes = {
        {"name", v.name}, {"version", v.version}, {"type", v.type}, {"host", v.host}, {"time", v.time}};
    // Extras follow the five fixed attributes and must not repeat one of their names, as XML
    // allows a name once per element.
    attributes.insert(attributes.end(), v.extra.begin(), v.extra.end());
    if (!writeAttributeFile(dir, pluginElement("plugin", attributes, v.files)))
        return false;
    // Times are set after the contents, since a later write would move them again. The attribute
    // file keeps the time of its own writing.
    for (const std::string& f : v.files)
        if (!setLocalWriteTime(dir + "/" + f, v.time))
            return false;
    return true;
}

} // namespace addonreg
