// The size limits of the decoding backends, each with the reason for its value. Every
// limit is checked before anything of that size is allocated.
#pragma once

#include <QtGlobal>

#include "platform/system/limits.h"

namespace backendlimits {

// The largest picture decoded at full size: 100 * 1024 * 1024 pixels, 400 MiB of 32-bit
// pixels. The imaging layer refuses a frame above it; the Qt reader decodes such a picture
// at screen size where its format allows it. The same bound holds for one GIF canvas or
// frame and for an SVG rendering, so no backend makes a bigger frame than another.
constexpr qint64 PixelLimit = 0x6400000;
// The imaging layer's JPEG working memory is sized from this limit.
static_assert(platformlimits::JpegMaxMemory == PixelLimit * 4 * 2, "JPEG memory follows the pixel limit");

// From this size on (64 MiB of 32-bit pixels) a PNG, TIFF or BMP frame is decoded only when
// its file has the data to fill it (wic::dataCanFillFrame): a header of a few bytes must
// not make us allocate a picture it cannot fill. Below it a failed decode costs little.
constexpr qint64 ClaimCheckedPixels = qint64(1) << 24;

// The most pixels kept at full size from the Qt reader: what one 32-bit QImage can hold
// (its byte count is an int), since a picture is converted to 32 bits to be shown. Larger
// pictures that the reader can hold in its own format are read and reduced to screen size.
constexpr qint64 MaxReaderPixels = 0x7FFFFFFF / 4;

// The most bytes one QImage can hold, in any pixel format: a header claiming more can never
// be read, and is refused before the format plugin allocates its own buffer for it.
constexpr qint64 MaxImageBytes = 0x7FFFFFFF;

// All decoded frames and kept keyframes of one GIF together, in bytes of BGRA. A viewer
// plays an animation on a screen: 256 MiB holds some 30 full frames of 1920 x 1080 or 500 of
// 480 x 270, more than real animations carry, while a tiny file naming a few huge frames
// cannot make us hold gigabytes. Frame 0 is kept whatever its size (within PixelLimit), so
// every GIF that has one picture shows it.
constexpr quint64 GifDecodedBytesBudget = quint64(256) << 20;

// TIFF files with more pages than this are decoded on demand: a long scanned document must
// not hold every page in memory.
constexpr int LazyTiffPages = 40;

// In on-demand mode, pages decoded up front and the distance at which decoded pages are
// dropped again: enough for paging back and forth, while memory stays bounded.
constexpr int FrameWindow = 6;

// In on-demand mode, the most pages decoded at once, whatever the order of requests: the
// window of FrameWindow pages either side of the shown page plus the page itself. Jumping
// about would otherwise leave pages behind that no later drop reaches.
constexpr int MaxDecodedPages = 2 * FrameWindow + 1;

} // namespace backendlimits
