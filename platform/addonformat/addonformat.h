// The add-on registry on disk: the names, layout words and sizes that every reader and
// writer of its files shares. Only facts of the format live here; each reader keeps its
// own reading; the rules both apply are in rulebook.h.
//
// Layout below the user add-on base (application data, "Tavrin", "/orrin"):
//   /addons/list/win-i386/<product version>/<channel>/plugin.plg   signed, enciphered list
//   /addons/pool/win-i386/<name>_<version>/__attr.plg              enciphered attribute file
//   /addons/data/win-i386                                          add-on data
#pragma once

#include <cstddef>

namespace addonformat {

inline constexpr char kVendorFolder[] = "Tavrin";
inline constexpr char kSuiteFolder[] = "/orrin";
inline constexpr char kListFolder[] = "/addons/list/";
inline constexpr char kPoolFolder[] = "/addons/pool/";
inline constexpr char kDataFolder[] = "/addons/data/";
inline constexpr char kAddonsFolder[] = "/addons";
inline constexpr char kPlatformTag[] = "win-i386";

inline constexpr char kListFileName[] = "plugin.plg";
inline constexpr char kAttributeFileName[] = "__attr.plg";
inline constexpr char kDownloadArchiveName[] = "download.7z";
// Pool directories are named plugin name + this + version.
inline constexpr char kVersionJoin[] = "_";

// The add-on channels, in the order the runtime compares them.
inline constexpr const char* kChannels[] = {"nimbo", "orrin", "pellan", "tabor"};

// plugin.plg ends in the signature as hexadecimal text: 64 bytes of a 512-bit RSA key.
inline constexpr std::size_t kListTrailerSize = 128;
// Both files are DES-ECB: whole 8-byte blocks under an 8-character key text.
inline constexpr std::size_t kCipherBlockSize = 8;
inline constexpr std::size_t kKeyTextLength = 8;

// Special installed-files lists.
inline constexpr char kAllFilesList[] = "*.*";
inline constexpr char kNoFilesList[] = "<none>";

// Bounds every reader applies before parsing: a plugin list larger than this is not one;
// an attribute file describes one installed version and is small; registry documents nest
// plugins/plugin/content/file, so anything much deeper is refused before a parser sees it.
inline constexpr std::size_t kMaxListFileSize = 16u << 20;
inline constexpr std::size_t kMaxAttributeFileSize = 256u << 10;
inline constexpr std::size_t kMaxAttributeFileNodes = 4096;
inline constexpr int kMaxDocumentDepth = 64;

// An installed add-on is a few dozen files a few levels deep: the installed-files walk
// fails past these.
inline constexpr std::size_t kMaxInstalledEntries = 20000;
inline constexpr int kMaxInstalledDepth = 32;

} // namespace addonformat
