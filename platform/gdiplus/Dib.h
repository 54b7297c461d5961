// Device-independent bitmaps as metafiles carry them (BITMAPINFO or BITMAPCOREHEADER, a
// colour table, then the bits): 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, with
// bit fields, RLE4/RLE8, and embedded JPEG/PNG.
#pragma once

#include <QImage>
#include <QVector>

#include "platform/system/ByteReader.h"
#include "platform/system/limits.h"

namespace gdiplus {

using sys::ByteReader;

// Largest bitmap a record may ask for; larger ones are refused before anything is allocated.
constexpr int64_t kMaxDibPixels = platformlimits::DibMaxPixels;

enum class DibAlpha { Opaque, Keep };

// Decodes the bitmap described by info (header and colour table) with pixel data bits.
// usage 1 (DIB_PAL_COLORS) looks colour-table entries up in palette. A null image when
// the header is malformed, the size is out of range or the bits are too short.
// The result is QImage::Format_ARGB32 (straight alpha), top row first.
QImage decodeDib(ByteReader info, ByteReader bits, uint32_t usage = 0,
                 const QVector<QRgb>& palette = {}, DibAlpha alpha = DibAlpha::Opaque);

// A packed DIB: header, colour table and bits in one buffer (WMF blits, pattern brushes).
QImage decodePackedDib(ByteReader packed, uint32_t usage = 0, const QVector<QRgb>& palette = {},
                       DibAlpha alpha = DibAlpha::Opaque);

} // namespace gdiplus
