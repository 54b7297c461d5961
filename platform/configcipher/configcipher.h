// The product configuration cipher: AES-256 in ECB mode with PKCS#7 padding, Base64 with
// "+", "/" and "=" written as "_", "-" and ".". Byte strings in and out (UTF-8 text); the
// key is the caller's (32 bytes), which keeps it where it is unscrambled.
#pragma once

#include <string>

namespace configcipher {

// Enciphers UTF-8 text (entry names); the empty text gives "". A key that is not 32 bytes
// gives "".
std::string encipher(const std::string& key, const std::string& utf8);

// Deciphers a value. Empty on any fault: after mapping back, the text must be non-empty,
// a multiple of 4 long, with at most two trailing "=" and nothing else outside the Base64
// alphabet; the decoded bytes a multiple of 16. With p the last deciphered byte and L the
// length: p >= L gives "", otherwise the first L - p bytes are kept; then the text is cut
// at its first zero byte.
std::string decipher(const std::string& key, const std::string& text);

} // namespace configcipher
