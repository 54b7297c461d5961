// Decoding of device-independent bitmaps found in metafile records.
#include "platform/gdiplus/Dib.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace gdiplus {
namespace {

// Turns the header, colour table and pixel bytes of a bitmap into an ARGB32 image, or a null image
// when they don't hold together. decodePackedDib works out where the bits start in a single
// buffer, splits it and hands both halves to decodeDib. That reads the header into one common
// form, lets Qt decode embedded pictures, then checks the dimensions before it allocates the
// output. Run-length data goes to decodeRle, while other bits are unpacked row by row through the
// colour table or the channel masks. Nothing is kept between calls.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                   BI_ALPHABITFIELDS = 6;

// Both header forms are read into this one. Fields the 12-byte form lacks keep their defaults, so
// it counts as BI_RGB with no masks.
struct Header {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = BI_RGB;
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    bool core = false;
};

// Counts the zero bits below the lowest set bit, so 0x03E0 gives 5. A zero mask has to return
// early because the loop would never find a set bit.
int shiftOf(uint32_t mask)
{
    int s = 0;
    if (!mask)
        return 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}
// Counts set bits, which equals the width of the field as long as the mask is one unbroken run:
// 0x7C00 gives 5.
int bitsOf(uint32_t mask)
{
    int n = 0;
    while (mask) {
        n += mask & 1u;
        mask >>= 1;
    }
    return n;
}
// Scales a field of a bit-fields pixel to 0..255.
inline int field(uint32_t px, uint32_t mask, int shift, int bits)
{
    if (!mask || bits == 0)
        return 0;
    uint32_t v = (px & mask) >> shift;
    // Wide fields keep their top eight bits: 1023 in a 10-bit field becomes 1023 >> 2 = 255.
    if (bits >= 8)
        return int(v >> (bits - 8));
    // Adding half of max rounds to nearest and maps a full field to exactly 255. For 5 bits, 16
    // becomes (4080 + 15) / 31 = 132.
    uint32_t max = (1u << bits) - 1;
    return int((v * 255 + max / 2) / max);
}

bool readHeader(ByteReader& r, Header& h)
{
    h.size = r.u32(0);
    if (!r.ok())
        return false;
    // The 12-byte header stores 16-bit dimensions at other offsets, so it must be told apart
    // before the longer layout is read.
    if (h.size == 12) {
        h.core = true;
        h.width = r.u16(4);
        h.height = r.i16(6);
        h.bitCount = r.u16(10);
        return r.ok();
    }
    if (h.size < 40 || !r.has(0, h.size))
        return false;
    h.width = r.i32(4);
    h.height = r.i32(8);
    h.bitCount = r.u16(14);
    h.compression = r.u32(16);
    h.sizeImage = r.u32(20);
    h.clrUsed = r.u32(32);
    // Headers of 56 bytes or more hold four masks inside themselves. They are copied whatever the
    // compression, but decodeDib uses them just for the bit-field kinds.
    if (h.size >= 56) {
        for (int i = 0; i < 4; ++i)
            h.masks[i] = r.u32(40 + 4 * i);
    } else if (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) {
        // Here the masks follow the header and are not covered by the size check above, so the
        // final r.ok() has to catch a short buffer.
        int n = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
        for (int i = 0; i < n; ++i)
            h.masks[i] = r.u32(h.size + 4 * i);
    }
    return r.ok();
}

// A 40-byte header is followed by its three or four masks, 12 or 16 bytes, before the colour table
// starts.
size_t colourTableOffset(const Header& h)
{
    size_t off = h.size;
    if (!h.core && h.size == 40) {
        if (h.compression == BI_BITFIELDS)
            off += 12;
        else if (h.compression == BI_ALPHABITFIELDS)
            off += 16;
    }
    return off;
}

// Walks pairs of bytes: a non-zero first byte repeats the second, a zero one introduces an escape.
// Input that stops early leaves the remaining pixels transparent, and the image is still returned.
void decodeRle(ByteReader& bits, bool four, int width, int height, const QVector<QRgb>& table,
               QImage& out)
{
    // RLE bitmaps are bottom-up; unset pixels stay transparent as GDI leaves them untouched.
    out.fill(0);
    int x = 0, y = 0;
    size_t pos = 0;
    auto put = [&](int index) {
        // This is the bounds check for every write. x advances even when the pixel is dropped, so
        // a run that crosses the right edge is still consumed in step.
        if (x < width && y < height) {
            QRgb c = index < table.size() ? table[index] : qRgb(0, 0, 0);
            reinterpret_cast<QRgb*>(out.scanLine(height - 1 - y))[x] = c | 0xFF000000u;
        }
        ++x;
    };
    while (bits.has(pos, 2) && y < height) {
        int count = bits.u8(pos), value = bits.u8(pos + 1);
        pos += 2;
        if (count > 0) {
            // For four bits the two halves of value alternate, high half first: count 3 with 0x12
            // gives 1, 2, 1.
            for (int i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (!bits.has(pos, 2))
                break;
            // The delta skips pixels without painting them, and y counts upwards from the bottom
            // row.
            x += bits.u8(pos);
            y += bits.u8(pos + 1);
            pos += 2;
        } else { // absolute run of value pixels
            int n = value;
            // Two 4-bit pixels share a byte, so an odd count rounds up: 5 pixels take 3 bytes.
            size_t bytes = four ? size_t((n + 1) / 2) : size_t(n);
            if (!bits.has(pos, bytes))
                break;
            for (int i = 0; i < n; ++i) {
                int b = bits.u8(pos + (four ? size_t(i / 2) : size_t(i)));
                put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            // Absolute runs are padded to an even length, so 3 bytes of pixels advance pos by 4.
            // Without this the next pair would be read out of step.
            pos += (bytes + 1) & ~size_t(1);
        }
    }
}

} // namespace

QImage decodeDib(ByteReader info, ByteReader bits, uint32_t usage, const QVector<QRgb>& palette,
                 DibAlpha alpha)
{
    Header h;
    if (!readHeader(info, h))
        return QImage();
    if (h.compression == BI_JPEG || h.compression == BI_PNG) {
        // A stored size is used when it is non-zero and fits; otherwise the whole buffer is
        // offered to the reader.
        size_t n = h.sizeImage && h.sizeImage <= bits.size() ? h.sizeImage : bits.size();
        // The embedded picture's size is checked before anything is decoded.
        QByteArray encoded = QByteArray::fromRawData(reinterpret_cast<const char*>(bits.data()),
                                                     int(qMin<size_t>(n, 0x7FFFFFFF)));
        // encoded borrows the bytes of bits without copying, and the buffer points at encoded, so
        // both must outlive the read.
        QBuffer buffer(&encoded);
        QImageReader reader(&buffer, h.compression == BI_PNG ? "PNG" : "JPEG");
        const QSize size = reader.size();
        if (!size.isValid() || int64_t(size.width()) * size.height() > kMaxDibPixels)
            return QImage();
        QImage img = reader.read();
        if (img.isNull())
            return QImage();
        return img.convertToFormat(QImage::Format_ARGB32);
    }
    // INT32_MIN is refused because its negation does not fit in an int.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        return QImage();
    const bool topDown = h.height < 0;
    const int width = h.width;
    const int height = topDown ? -h.height : h.height;
    // The product is taken in 64 bits, and this test must stay ahead of the QImage allocation.
    if (int64_t(width) * height > kMaxDibPixels || width > 65535 || height > 65535)
        return QImage();

    const int bpp = h.bitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return QImage();
    if ((h.compression == BI_RLE8 && bpp != 8) || (h.compression == BI_RLE4 && bpp != 4))
        return QImage();
    if (h.compression != BI_RGB && h.compression != BI_RLE8 && h.compression != BI_RLE4
        && h.compression != BI_BITFIELDS && h.compression != BI_ALPHABITFIELDS)
        return QImage();

    // Colour table.
    QVector<QRgb> table;
    if (bpp <= 8) {
        // A count of zero or one beyond the depth means a full table: at 8 bits, 0 gives 256
        // entries while 16 gives 16.
        size_t entries = h.clrUsed && h.clrUsed < (1u << bpp) ? h.clrUsed : (1u << bpp);
        size_t off = colourTableOffset(h);
        if (usage == 1) {
            // These entries are 16-bit palette indices. One past the palette becomes a grey made
            // from the index itself.
            for (size_t i = 0; i < entries && info.has(off + 2 * i, 2); ++i) {
                int index = info.u16(off + 2 * i);
                table.append(index < palette.size() ? palette[index] : qRgb(index, index, index));
            }
        } else {
            const size_t step = h.core ? 3 : 4;
            // Entries are stored blue, green, red. The longer form has a fourth byte that is
            // ignored, so three bytes are enough for the last entry.
            for (size_t i = 0; i < entries && info.has(off + step * i, 3); ++i) {
                size_t e = off + step * i;
                table.append(qRgb(info.u8(e + 2), info.u8(e + 1), info.u8(e)));
            }
        }
        if (table.isEmpty()) { // missing table: grey ramp as a last resort
            // The ramp spreads evenly from black to white: at 4 bits, index 5 becomes 5 * 255 / 15
            // = 85.
            for (int i = 0; i < (1 << bpp); ++i) {
                int v = bpp == 1 ? i * 255 : i * 255 / ((1 << bpp) - 1);
                table.append(qRgb(v, v, v));
            }
        }
    }

    QImage out(width, height, QImage::Format_ARGB32);
    if (out.isNull())
        return QImage();

    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        if (topDown)
            return QImage();
        decodeRle(bits, h.compression == BI_RLE4, width, height, table, out);
        return out;
    }

    const int64_t strideBits = int64_t(width) * bpp;
    // Rows are padded to four bytes. Five pixels at 24 bits are 120 bits, giving a stride of 16
    // while the last row needs 15.
    const size_t stride = size_t(((strideBits + 31) / 32) * 4);
    // The last row needs only its used bytes; some writers trim the padding of the last row.
    const size_t lastRow = size_t((strideBits + 7) / 8);
    // Dividing first bounds the row count, so the product in the last test cannot overflow. Three
    // rows of stride 16 with a 15-byte last row need 47 bytes.
    if (stride == 0 || !bits.has(0, 0) || size_t(height - 1) > (bits.size() / stride)
        || (bits.size() < stride * size_t(height - 1) + lastRow))
        return QImage();

    uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    bool fields = h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS;
    // Plain 16-bit pixels hold five bits per channel, and the top bit is ignored.
    if (!fields && bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
        masks[3] = 0;
    }
    if (!fields && bpp == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
        masks[3] = alpha == DibAlpha::Keep ? 0xFF000000 : 0;
    }
    // An opaque request drops the alpha mask, which makes the loop use 255. BI_ALPHABITFIELDS
    // declares its alpha explicitly and keeps it.
    if (alpha == DibAlpha::Opaque && h.compression != BI_ALPHABITFIELDS)
        masks[3] = 0;
    int shifts[4], widths[4];
    for (int i = 0; i < 4; ++i) {
        shifts[i] = shiftOf(masks[i]);
        widths[i] = bitsOf(masks[i]);
    }

    const uint8_t* base = bits.data();
    for (int y = 0; y < height; ++y) {
        // Output rows run from the top, so a bottom-up bitmap is read from its last stored row
        // backwards.
        const uint8_t* row = base + stride * size_t(topDown ? y : height - 1 - y);
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb c;
            switch (bpp) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted by 5. Indices
            // beyond a short table give opaque black here and in the next two cases.
            case 1: c = table.value((row[x >> 3] >> (7 - (x & 7))) & 1, 0xFF000000u); break;
            case 4: c = table.value((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4), 0xFF000000u); break;
            case 8: c = table.value(row[x], 0xFF000000u); break;
            case 24: c = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
            default: {
                uint32_t px = bpp == 16 ? uint32_t(row[2 * x] | (row[2 * x + 1] << 8))
                                        : uint32_t(row[4 * x]) | (uint32_t(row[4 * x + 1]) << 8)
                                              | (uint32_t(row[4 * x + 2]) << 16)
                                              | (uint32_t(row[4 * x + 3]) << 24);
                int a = masks[3] ? field(px, masks[3], shifts[3], widths[3]) : 255;
                c = qRgba(field(px, masks[0], shifts[0], widths[0]),
                          field(px, masks[1], shifts[1], widths[1]),
                          field(px, masks[2], shifts[2], widths[2]), a);
            }
            }
            // Up to 24 bits the result is forced opaque, even if a 16-bit pixel had an alpha mask.
            // At 32 bits the computed alpha stands.
            dst[x] = c | (bpp <= 24 ? 0xFF000000u : 0u);
        }
    }
    if (alpha == DibAlpha::Keep && bpp == 32) {
        // A 32-bit bitmap whose alpha bytes are all zero carries no alpha at all.
        bool anyAlpha = false;
        for (int y = 0; y < height && !anyAlpha; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (qAlpha(row[x])) {
                    anyAlpha = true;
                    break;
                }
        }
        // Left as it is, such a bitmap would be wholly invisible, so each pixel is made opaque.
        if (!anyAlpha)
            for (int y = 0; y < height; ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
                for (int x = 0; x < width; ++x)
                    row[x] |= 0xFF000000u;
            }
    }
    return out;
}

QImage decodePackedDib(ByteReader packed, uint32_t usage, const QVector<QRgb>& palette,
                       DibAlpha alpha)
{
    uint32_t size = packed.u32(0);
    if (!packed.ok())
        return QImage();
    size_t offset;
    if (size == 12) {
        int bpp = packed.u16(10);
        // The short header has three-byte entries and always a full table: at 8 bits that is 768
        // bytes, so the pixels start at 780.
        offset = 12 + (bpp <= 8 ? size_t(3) << bpp : 0);
    } else {
        if (size < 40 || !packed.has(0, size))
            return QImage();
        int bpp = packed.u16(14);
        uint32_t compression = packed.u32(16);
        uint32_t used = packed.u32(32);
        // The count must follow the same rule as in decodeDib. With 4 bits, no stated count and a
        // 40-byte header, 16 entries of 4 bytes put the pixels at 104.
        size_t entries = bpp <= 8 ? (used && used < (1u << bpp) ? used : (1u << bpp)) : 0;
        if (bpp > 8 && used && used < 65536)
            entries = used; // optional table that may precede true-colour bits
        offset = size + entries * (usage == 1 ? 2 : 4);
        if (size == 40 && compression == BI_BITFIELDS)
            offset += 12;
        else if (size == 40 && compression == BI_ALPHABITFIELDS)
            offset += 16;
    }
    // The offset is computed from file values and must lie within the buffer, or the unsigned
    // subtraction below would wrap.
    if (!packed.has(offset, 0))
        return QImage();
    return decodeDib(packed.sub(0, offset), packed.sub(offset, packed.size() - offset), usage,
                     palette, alpha);
}

} // namespace gdiplus
