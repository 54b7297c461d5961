// The conversion of a decoded picture into a host's RGBA rows.
#include "codec/RgbaPixels.h"

#include <algorithm>
#include <cstring>

#include "platform/system/workers.h"

namespace {

// Rows [first, last) of src into dst: an opaque 32-bit picture by a lane shuffle, a picture
// already in RGBA or RGBX byte order by a copy of each row's pixels (never of its padding),
// anything else through Qt's converter over a view of those rows.
void convertRows(const QImage& src, uint8_t* dst, size_t stride, int first, int last)
{
    const int w = src.width();
    const size_t rowBytes = size_t(w) * 4;
    const QImage::Format f = src.format();
    if (f == QImage::Format_RGB32) {
        for (int y = first; y < last; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            // 0xffRRGGBB to the bytes R, G, B, 0xff; the compiler vectorises it.
            uint8_t* out = dst + size_t(y) * stride;
            for (int x = 0; x < w; ++x) {
                const uint32_t p = in[x];
                const uint32_t word = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | 0xFF000000u;
                std::memcpy(out + 4 * size_t(x), &word, 4);
            }
        }
        return;
    }
    if (f == QImage::Format_RGBA8888 || f == QImage::Format_RGBX8888) {
        // (Qt 5.15's own RGBX-to-RGBA conversion copies whole source lines, and writes past
        // the end of its result when the source rows are padded.)
        for (int y = first; y < last; ++y) {
            uint8_t* out = dst + size_t(y) * stride;
            std::memcpy(out, src.constScanLine(y), rowBytes);
            if (f == QImage::Format_RGBX8888)
                for (int x = 0; x < w; ++x)
                    out[4 * x + 3] = 0xFF;
        }
        return;
    }
    const QImage view(src.constScanLine(first), w, last - first, src.bytesPerLine(), f);
    const QImage band = view.convertToFormat(QImage::Format_RGBA8888);
    for (int y = first; y < last && !band.isNull(); ++y)
        std::memcpy(dst + size_t(y) * stride, band.constScanLine(y - first), rowBytes);
}

} // namespace

bool copyToRgba(const QImage& picture, uint8_t* dst, size_t stride)
{
    if (picture.isNull() || !dst || stride < size_t(picture.width()) * 4)
        return false;
    // Formats a row view cannot carry (a colour table, sub-byte pixels) are converted whole.
    const QImage src = picture.depth() < 8 || picture.format() == QImage::Format_Indexed8
                           ? picture.convertToFormat(QImage::Format_ARGB32)
                           : picture;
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
            convertRows(src, dst, stride, first, last);
    });
    return true;
}
