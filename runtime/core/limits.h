// The bounds of the runtime's readers of files and values that a user can write, each with
// the reason for its value. What a reader does past a bound is said where the reader is.
#pragma once

#include <cstdint>

namespace cor::limits {

// A serialized value ("@Variant(...)" in a registry value) nests lists and maps inside each
// other; the suite writes flat ones. Deeper nesting is an unreadable value, so Qt's reader,
// which goes down one call per level, is never handed more.
constexpr int MaxVariantDepth = 64;

// The online-parameter file is a JSON object holding a "params" list of flat entries. Qt's
// JSON parser goes down to 1024 levels; anything past this many is not such a file and is
// refused before the parser sees it.
constexpr int MaxParamsJsonDepth = 64;
// Online parameters and A/B plans are a few kilobytes; 16 MiB is far past any real file.
constexpr int64_t MaxParamsFileSize = int64_t(16) << 20;

// INI files of the installation and the user (oem.ini, product.dat, setup.cfg, install.ini,
// the A/B plans, language lists): Qt reads such a file whole into memory, and they hold
// a few dozen lines. A file larger than this is not read (as a missing one).
constexpr int64_t MaxIniFileSize = int64_t(4) << 20;

// A translation catalogue (a compiled .qm file) of the user interface is a few megabytes.
constexpr int64_t MaxCatalogueFileSize = int64_t(64) << 20;

} // namespace cor::limits
