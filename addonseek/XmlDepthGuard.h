// A nesting-depth check run before a deciphered registry document is handed to TinyXML.
//
// TinyXML parses elements recursively, one stack frame chain per nesting level, so a
// document nested a hundred thousand levels deep exhausts the stack. This pre-scan walks
// the text with the parser's own tokenising rules (what ends a comment, a CDATA section, a
// declaration, a quoted attribute value, how multi-byte UTF-8 sequences are stepped over)
// without building anything, and reports the deepest element nesting the parser would
// reach. It never reports less than the parser would reach: where the parser would stop
// with an error, the scan stops too.
#pragma once

#include "platform/addonformat/addonformat.h"
#include <cstddef>
#include <cstdint>

namespace addonseek {

// Deepest nesting accepted for a registry document (a list is plugins/plugin/content/file).
constexpr int kMaxRegistryXmlDepth = addonformat::kMaxDocumentDepth;

// The deepest element nesting of the NUL-terminated UTF-8 text, or -1 as soon as it
// exceeds `limit`, or -2 as soon as the text holds more than `maxNodes` nodes (elements,
// declarations, comments, CDATA sections, other markup and text runs: what the parser
// would allocate one node for). The text must be followed by at least 8 further NUL bytes
// (the parser may step a few bytes past the terminator on a truncated multi-byte sequence).
int xmlNestingDepth(const char* text, int limit, size_t maxNodes = SIZE_MAX);

} // namespace addonseek
