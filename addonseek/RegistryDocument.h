// The decipher-and-parse stage shared by both registry files: the enciphered bytes in,
// a parsed TinyXML document out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tinyxml.h>

namespace addonseek {

enum class DocumentResult {
    Ok = 0,
    BadBody,   // empty, not a multiple of 8 bytes, or the cipher failed
    TooDeep,   // nested deeper than kMaxRegistryXmlDepth
    TooLarge,  // more nodes than the caller allows
    BadXml,    // parse error or no document element
    NoMemory,  // an allocation failed on the way
};

// Deciphers `size` bytes with `keyText` and parses the plaintext. The parser is handed a
// NUL-terminated copy of exactly the deciphered bytes (followed by spare NUL bytes it may
// step onto), after the nesting-depth check and the count of at most `maxNodes` nodes.
// Nothing throws: a failed allocation is NoMemory.
DocumentResult parseRegistryBody(const std::string& keyText, const uint8_t* data, size_t size,
                                 TiXmlDocument& doc, size_t maxNodes = SIZE_MAX);

// The same on plaintext (used by the tools to show a file).
DocumentResult parseRegistryText(const std::string& plain, TiXmlDocument& doc,
                                 size_t maxNodes = SIZE_MAX);

const char* documentResultText(DocumentResult r);

} // namespace addonseek
