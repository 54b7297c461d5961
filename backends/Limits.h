// The size limits of the decoding backends, each with the reason for its value. Every
// limit is checked before anything of that size is allocated.
#pragma once

#include <QtGlobal>

namespace backendlimits {

// The largest picture decoded at full size: 100 * 1024 * 1024 pixels, 400 MiB of 32-bit
// pixels. The imaging layer refuses a frame above it; the Qt reader decodes such a picture
// at screen size where its format allows it. The same bound holds for one GIF canvas or
// frame and for an SVG rendering, so no backend makes a bigger frame than another.
constexpr qint64 PixelLimit = 0x6400000;

// The most pixels the Qt reader is asked to decode at full size: what one 32-bit QImage can
// hold (its byte count is an int). The format plugins allocate their own buffers first, so
// a header claiming more is refused before any pixel is read.
constexpr qint64 MaxReaderPixels = 0x7FFFFFFF / 4;

// All decoded frames of one GIF together: 2 GiB of BGRA. A few hundred bytes of GIF can
// describe thousands of full-canvas frames; frames beyond the budget are left out.
constexpr quint64 GifFramePixelBudget = 0x20000000;

// TIFF files with more pages than this are decoded on demand: a long scanned document must
// not hold every page in memory.
constexpr int LazyTiffPages = 40;

// In on-demand mode, pages decoded up front and the distance at which decoded pages are
// dropped again: enough for paging back and forth, while memory stays bounded.
constexpr int FrameWindow = 6;

} // namespace backendlimits
