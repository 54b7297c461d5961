// Writing add-on registry files: enciphered and signed plugin lists, enciphered attribute
// files, installed pool versions with their file times. Used by the addon-registry tool
// and by the tests that lay out registries.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace addonreg {

// The signature trailer of a list body: 128 lower-case hexadecimal digits of the RSA
// PKCS#1 v1.5 / SHA-1 signature over the body's MD5 text. "" when the key does not load.
std::string signListBody(const std::string& body, const std::string& privateKeyHex);
// The same signature over `message` itself (tests craft wrong digest texts with it).
std::string signText(const std::string& message, const std::string& privateKeyHex);

// Enciphers `xml` with the build's list key, appends the signature and writes `path`
// (creating its directory).
bool writeSignedList(const std::string& path, const std::string& xml, const std::string& privateKeyHex);
// The bytes writeSignedList would write.
std::string signedListBytes(const std::string& xml, const std::string& privateKeyHex);

// Enciphers `xml` with the build's attribute key into `directory`/__attr.plg.
bool writeAttributeFile(const std::string& directory, const std::string& xml);
std::string attributeFileBytes(const std::string& xml);

// Sets the last-write time of `path` to the local date-time "yyyy-MM-dd hh:mm:ss".
bool setLocalWriteTime(const std::string& path, const std::string& localTime);

// XML text of one element with attributes in the given order (values escaped) and
// optionally a content list of file paths.
std::string pluginElement(const std::string& elementName,
                          const std::vector<std::pair<std::string, std::string>>& attributes,
                          const std::vector<std::string>& files = {});

// One installed version in a pool: directory <pool>/<name>_<version>, the listed files
// written (content = their own path), __attr.plg with the record, and every file's
// last-write time set to `time`.
struct PoolVersion {
    std::string name;
    std::string version;
    std::string time;                       // installation time, local
    std::vector<std::string> files;         // relative paths to create
    // The files' contents, one source path per file; none: each file holds its own name.
    std::vector<std::string> sources{};
    std::vector<std::pair<std::string, std::string>> extra{}; // further attributes
    std::string type = "codec";
    std::string host = "nimbo";
};
// Lays the version out (again): every file written under a temporary name with the
// installation time as its write time and renamed into place, __attr.plg last, so that a
// process running the add-on keeps its mapped files and a reader never sees a part.
bool installPoolVersion(const std::string& poolDirectory, const PoolVersion& v);

} // namespace addonreg
