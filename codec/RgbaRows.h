// Rows of a decoded picture as straight RGBA bytes (R, G, B, A, not premultiplied): the
// bytes of a PNG that Qt writes of the picture, its unpremultiply included. Header-only, so
// that the library's host slot and the Python module (which sees only the exported
// interface) convert alike.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The picture as rgbaRows can take it: formats a row view cannot carry (a colour table,
// sub-byte pixels) converted whole.
inline QImage rgbaSource(const QImage& picture)
{
    return picture.depth() < 8 || picture.format() == QImage::Format_Indexed8
               ? picture.convertToFormat(QImage::Format_ARGB32)
               : picture;
}

// Rows [first, last) of src (from rgbaSource) into dst, rows stride bytes apart: an opaque
// 32-bit picture by a lane shuffle, a picture already in RGBA or RGBX byte order by a copy
// of each row's pixels (never of its padding), anything else through Qt's converter over a
// view of those rows.
inline void rgbaRows(const QImage& src, uint8_t* dst, size_t stride, int first, int last)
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

