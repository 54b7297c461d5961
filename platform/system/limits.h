// The size limits of the platform stand-ins, each with the reason for its value.
#pragma once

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
