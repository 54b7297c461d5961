// The size limits of the platform stand-ins, each with the reason for its value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platformlimits {

// GDI+ bitmaps made on request (a metafile rendered to pixels): a side of 16384 is what
// the system's own bitmap functions accept, and 128 Mi pixels (512 MiB of 32-bit pixels)
// bounds one bitmap well below what a 32-bit process could map.
constexpr int GdiplusMaxBitmapSide = 16384;
constexpr int64_t GdiplusMaxBitmapPixels = int64_t(1) << 27;

// A device-independent bitmap inside a metafile record: 32 Mi pixels. Such bitmaps are
// small in real files; a record claiming more is refused before anything is allocated,
// since a few bytes of record can claim gigabytes.
constexpr int64_t DibMaxPixels = int64_t(1) << 25;

// Profile-string (INI) files: a few dozen lines each; Document::load reads one whole, so a
// larger file (a link to a device, gigabytes written by anyone who may write the file)
// reads as one that cannot be read.
constexpr uint64_t ProfileMaxFileBytes = uint64_t(4) << 20;

// Registry hives (files any process of their user can write, read by every process that
// looks at a setting). A key path deeper than 512 levels is deeper than the system allows
// any key. The suite's own hives hold a few hundred keys in some tens of kilobytes. Every
// key of a section line is held while the file is parsed (some 32 bytes for each "\\a"
// of two) and every key of the tree costs a few hundred bytes, so a file past 4 MiB or
// past 262 144 keys is not one of ours, and together the two keep a hive's parse well
// under 256 MiB however the file is made.
// A hive past a bound reads as corrupt: read up to the fault, never written over.
constexpr size_t RegistryMaxKeyDepth = 512;
constexpr uint64_t RegistryMaxHiveBytes = uint64_t(4) << 20;
constexpr size_t RegistryMaxKeys = size_t(1) << 18;
// JPEG decodes of the imaging layer. A progressive file of a few kilobytes can hold thousands
// of scans, each a pass over every block of the picture: real files have about ten, and
// decoders that take outside files bound them at 500 scans.
constexpr int JpegMaxScans = 500;
// libjpeg's working memory: what the coefficients of a picture at the backends' pixel limit
// (100 Mi pixels) take with four full-resolution components, 2 bytes per coefficient. Only
// progressive and multi-scan files keep their coefficients; no picture within the pixel
// limit needs more, and a frame header claiming more is refused before it is allocated.
constexpr int64_t JpegMaxMemory = int64_t(0x6400000) * 4 * 2;

} // namespace platformlimits
