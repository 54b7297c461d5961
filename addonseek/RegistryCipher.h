// The cipher of the add-on registry files (plugin.plg, __attr.plg): DES in ECB mode under
// an 8-character key text, padded with 1 to 8 bytes that are each the complement of the
// last plaintext byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace addonseek {

// Deciphers `size` bytes. The body must be a non-zero multiple of 8 bytes and the key
// exactly 8 characters; otherwise, or on any cipher error, false. All deciphered bytes are
// kept, pad bytes included (the XML parser stops after the document element).
bool decipherRegistryBody(const std::string& keyText, const uint8_t* data, size_t size,
                          std::string& plain);

// Pads and enciphers (used by the fixture writer and the tests). An empty plaintext gets
// eight pad bytes of 0xFF. False for a key that is not 8 characters.
bool encipherRegistryBody(const std::string& keyText, const std::string& plain, std::string& body);

} // namespace addonseek
