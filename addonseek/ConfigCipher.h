// The product configuration cipher, in this library's own form: AES-256 in ECB mode with
// PKCS#7 padding, Base64 with "+", "/" and "=" written as "_", "-" and ".".
#pragma once

#include <string>

namespace addonseek {

// Enciphers UTF-8 text (entry names); the empty text gives "". A key that is not 32 bytes
// gives "".
std::string encipherConfigText(const std::string& key, const std::string& utf8);

// Deciphers a value. Empty on any fault: after mapping back, the text must be non-empty,
// a multiple of 4 long, with at most two trailing "=" and nothing else outside the Base64
// alphabet; the decoded bytes a multiple of 16. With p the last deciphered byte and L the
// length: p >= L gives "", otherwise the first L - p bytes are kept; then the text is cut
// at its first zero byte.
std::string decipherConfigText(const std::string& key, const std::string& text);

} // namespace addonseek
