// The conversion of a decoded picture into a host's RGBA rows.
#include "codec/RgbaPixels.h"

#include <algorithm>

#include "codec/RgbaRows.h"
#include "platform/system/workers.h"

bool copyToRgba(const QImage& picture, uint8_t* dst, size_t stride)
{
    if (picture.isNull() || !dst || stride < size_t(picture.width()) * 4)
        return false;
    const QImage src = rgbaSource(picture);
    if (src.isNull())
        return false;
    const int rows = src.height();
    const qint64 pixels = qint64(src.width()) * rows;
    // Below a megapixel the threads cost more than they save.
    const unsigned bands = pixels < (1 << 20) ? 1u : std::min(8u, sys::workerLimit() + 1);
    const int band = (rows + int(bands) - 1) / int(bands);
    sys::parallelFor(bands, [&](unsigned b) {
        const int first = int(b) * band, last = std::min(rows, first + band);
        if (first < last)
            rgbaRows(src, dst, stride, first, last);
    });
    return true;
}
