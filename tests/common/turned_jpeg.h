// A JPEG of w x h pixels in one colour whose EXIF orientation is 6 (stored sideways, shown
// turned a quarter to the right), for the tests of orientation-aware loading.
#pragma once

#include <QByteArray>
#include <QColor>

#include "tests/common/encoded_image.h"

namespace testenv {

inline QByteArray jpegTurned(int w, int h, const QColor& fill)
{
    // TIFF header, one IFD entry: Orientation (0x112), SHORT, 1, value 6.
    const QByteArray tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    return withExifSegment(filledImage(w, h, fill, "JPEG"), tiff);
}

} // namespace testenv
