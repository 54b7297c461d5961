// The signature of the plugin list: the last 128 bytes of plugin.plg are the hexadecimal
// text of an RSA PKCS#1 v1.5 / SHA-1 signature (512-bit key) over the 32 lower-case
// hexadecimal characters of the MD5 digest of the bytes before them.
#pragma once

#include "platform/addonformat/addonformat.h"
#include <string>
#include <string_view>

namespace addonseek {

constexpr size_t kListTrailerSize = addonformat::kListTrailerSize;

// True only when `fileBytes` (a whole plugin.plg as read) carries a signature that
// verifies with `publicKeyHex`. Files shorter than the trailer fail.
bool verifyListBytes(std::string_view fileBytes, const std::string& publicKeyHex);

// The verifier: hex-decodes the key (SubjectPublicKeyInfo) and the signature text; a
// signature whose decoded length is not the key's signature length fails; any error fails.
bool verifySignatureText(const std::string& publicKeyHex, std::string_view message,
                         std::string_view signatureHex);

// The signed message of a body: MD5 as 32 lower-case hexadecimal characters.
std::string listDigestText(std::string_view body);

} // namespace addonseek
