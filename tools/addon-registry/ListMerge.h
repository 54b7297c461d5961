// Editing one plugin's entry in a signed plugin list in place: the list is read (its
// signature must verify with the build's list key and its body must decipher and parse),
// the plugin's entries are replaced or removed, and the list is signed again. A list that
// cannot be read is never overwritten.
#pragma once

#include <string>

namespace addonreg {

enum class MergeResult { Ok, Unreadable, NotSigned, Unparsable, BadEntry, WriteFailed, NoKey };
const char* mergeResultText(MergeResult r);

// Puts `entryXml` (one <plugin> element) into the list at `listPath` in place of every entry
// of the same name, or appends it; a missing list becomes a new one holding only it.
MergeResult mergeListEntry(const std::string& listPath, const std::string& entryXml,
                           const std::string& privateKeyHex);
// Removes every entry named `pluginName`; a list left without entries is deleted.
MergeResult removeListEntry(const std::string& listPath, const std::string& pluginName,
                            const std::string& privateKeyHex);

} // namespace addonreg
