// The enciphering keys of the add-on registry and the product configuration, held
// scrambled in the binary and built at run time. Nothing here logs or prints a key.
#pragma once

#include <string>

namespace addonseek {

// DES key texts of plugin.plg and __attr.plg, built afresh for each read.
std::string listKeyText();
std::string attributeKeyText();

// The list-signing public key (hexadecimal SubjectPublicKeyInfo), built on first use and
// kept for the process.
const std::string& listPublicKeyText();

// The 32-byte AES-256 configuration key, built once when the library is loaded.
const std::string& configurationKey();

} // namespace addonseek
