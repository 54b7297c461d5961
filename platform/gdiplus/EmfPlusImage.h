// The picture side of the EMF+ player: bitmap pixel formats Qt has no format for, image
// attributes (how a source rectangle beyond its bitmap is filled) and image effects (the
// serialised parameter blocks a SerializableObject record carries for the next image drawn
// with its effect flag).
//
// Effects work on straight (not premultiplied) 8-bit ARGB, each at a cost bounded by the
// pixel count whatever its parameters: blur and sharpen use running box sums, the colour
// adjustments per-channel tables where they can.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QVector>

#include <cstdint>

#include "platform/system/ByteReader.h"

namespace gdiplus {

// Decodes rows of a bitmap stored in one of the 16-bit ARGB1555 or grey, 48-bit RGB or
// 64-bit (premultiplied) ARGB pixel formats. The caller has checked that h rows of stride
// bytes, each wide enough for w pixels, lie at bits. False for any other format.
bool decodeWidePixels(uint32_t pixelFormat, const uint8_t* bits, int w, int h, int stride, QImage& out);

struct ImageAttributes {
    enum Wrap : uint32_t { Tile = 0, TileFlipX = 1, TileFlipY = 2, TileFlipXY = 3, Clamp = 4 };
    uint32_t wrap = Clamp;
    QColor clampColor = Qt::transparent;
    // Clamped to the source rectangle (0), or to the whole bitmap (1).
    bool clampToBitmap = false;

    // An EmfPlusImageAttributes object's bytes.
    static bool parse(const sys::ByteReader& r, ImageAttributes& out);
};

// The tile a wrap mode repeats: the bitmap, or the bitmap beside (and/or above) its mirror
// image. A null image when the mirrored tile would be too large (over 16 Mpixel).
QImage wrapTile(const QImage& bitmap, uint32_t wrap);

struct ImageEffect {
    enum Kind {
        None, Blur, Sharpen, Tint, HueSaturationLightness, BrightnessContrast, Levels, ColorBalance,
        ColorCurve, ColorLookupTable, ColorMatrix, RedEyeCorrection
    };
    Kind kind = None;
    // Parameters, as the block gives them (meaning by kind).
    float radius = 0, amount = 0;
    bool expandEdge = false;
    int32_t a = 0, b = 0, c = 0;
    float matrix[5][5] = {};
    uint8_t lut[4][256] = {}; // blue, green, red, alpha
    QVector<QRect> areas;     // red-eye areas, in bitmap pixels

    // A SerializableObject record's GUID (16 bytes as stored) and parameter block. False
    // for an unknown GUID, a short block or a value that is not finite; values outside
    // their documented ranges are brought into them.
    static bool parse(const uint8_t guid[16], const sys::ByteReader& block, ImageEffect& out);
    // Applies the effect to img, which shows the bitmap's pixels from origin on.
    void apply(QImage& img, QPoint origin = QPoint()) const;
};

} // namespace gdiplus
