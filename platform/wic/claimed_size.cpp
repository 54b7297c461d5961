// Header sizes of TGA, PCX and Sun raster files (see claimed_size.h).
#include "platform/wic/claimed_size.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/wic/formats.h"
#include "platform/wic/byte_order.h"
#include "platform/wic/messages.h"

namespace wic {

namespace {

// Works out from header fields alone the fewest bytes a picture could occupy, and compares that
// with the bytes present. readClaimedSize picks one of three parsers; each validates its header,
// fills a ClaimedPicture and passes it to finish, which makes the length decision they share.
// dataCanFillFrame answers a similar question with yes or no for PNG, BMP and TIFF, choosing by
// signature. Partial units are rounded up through ceilDiv, whose divisor must not be zero.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

HRESULT finish(const ClaimedPicture& c, size_t size, ClaimedPicture* out)
{
    if (c.width == 0 || c.height == 0)
        return WINCODEC_ERR_BADHEADER;
    // The offset is compared first so that the subtraction cannot wrap when the header area alone
    // runs past the end. *out is written only on success.
    if (c.dataOffset > size || size - c.dataOffset < c.minimumData) {
        reportMessage(nullptr, "the file is too short for the " + std::to_string(c.width) + "x" +
                                   std::to_string(c.height) + " picture its header claims");
        return WINCODEC_ERR_BADSTREAMDATA;
    }
    *out = c;
    return com::S_OK;
}

// TGA: 18-byte header; run-length packets are 1 + pixel bytes and give at most 128 pixels.
HRESULT tga(const uint8_t* d, size_t n, ClaimedPicture* out)
{
    if (n < 18)
        return WINCODEC_ERR_BADHEADER;
    const uint32_t mapType = d[1], type = d[2], mapLength = le16(d + 5), mapBits = d[7], depth = d[16];
    // Types 9 to 11 are the run-length forms of 1 to 3, so type 10 becomes base 2 and passes the
    // same range check.
    const bool rle = type >= 9 && type <= 11;
    const uint32_t base = rle ? type - 8 : type;
    if (mapType > 1 || base < 1 || base > 3)
        return WINCODEC_ERR_BADHEADER;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return WINCODEC_ERR_BADHEADER;
    ClaimedPicture c;
    c.width = le16(d + 12);
    c.height = le16(d + 14);
    // Colour map entries take whole bytes: a 15-bit entry counts as 2.
    const uint64_t mapBytes = mapType ? uint64_t(mapLength) * ceilDiv(mapBits, 8) : 0;
    c.dataOffset = 18 + uint64_t(d[0]) + mapBytes;
    const uint64_t pixelBytes = ceilDiv(depth, 8);
    const uint64_t pixels = uint64_t(c.width) * c.height;
    // 640x480 at 24 bits is 307200 pixels: 921600 bytes when stored, or 2400 packets of 4 bytes,
    // 9600, when run-length coded.
    c.minimumData = rle ? ceilDiv(pixels, 128) * (1 + pixelBytes) : pixels * pixelBytes;
    return finish(c, n, out);
}

// PCX: 128-byte header; a run-length pair of 2 bytes gives at most 63 bytes of a scan line.
HRESULT pcx(const uint8_t* d, size_t n, ClaimedPicture* out)
{
    if (n < 128 || d[0] != 0x0A || d[2] > 1)
        return WINCODEC_ERR_BADHEADER;
    const uint32_t bits = d[3], planes = d[65], bytesPerLine = le16(d + 66);
    const uint32_t xmin = le16(d + 4), ymin = le16(d + 6), xmax = le16(d + 8), ymax = le16(d + 10);
    const bool packed = bits == 24 || bits == 32; // one plane of whole pixels
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && !packed) || planes < 1 || planes > 4 ||
        (packed && planes != 1) || xmax < xmin || ymax < ymin)
        return WINCODEC_ERR_BADHEADER;
    ClaimedPicture c;
    // Both corners are inclusive, so 0 to 639 is 640 pixels.
    c.width = xmax - xmin + 1;
    c.height = ymax - ymin + 1;
    c.dataOffset = 128;
    // One plane's line must hold the full width: 640 pixels at 1 bit need at least 80 bytes.
    if (uint64_t(bytesPerLine) * 8 < uint64_t(c.width) * bits)
        return WINCODEC_ERR_BADHEADER;
    const uint64_t lineBytes = uint64_t(bytesPerLine) * planes;
    const uint64_t total = lineBytes * c.height;
    c.minimumData = d[2] == 1 ? ceilDiv(total, 63) * 2 : total;
    return finish(c, n, out);
}

// Sun raster: 32-byte big-endian header; rows padded to 16 bits; an escape run of 3 bytes
// gives at most 256 bytes.
HRESULT ras(const uint8_t* d, size_t n, ClaimedPicture* out)
{
    if (n < 32 || be32(d) != 0x59A66A95u)
        return WINCODEC_ERR_BADHEADER;
    const uint32_t depth = be32(d + 12), type = be32(d + 20), mapLength = be32(d + 28);
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32)
        return WINCODEC_ERR_BADHEADER;
    ClaimedPicture c;
    c.width = be32(d + 4);
    c.height = be32(d + 8);
    c.dataOffset = 32 + uint64_t(mapLength);
    // 10 pixels at 1 bit are rounded up to one 16-bit unit, so the row takes 2 bytes.
    const uint64_t rowBytes = ceilDiv(uint64_t(c.width) * depth, 16) * 2;
    const uint64_t total = rowBytes * c.height;
    c.minimumData = type == 2 ? ceilDiv(total, 256) * 3 : total;
    return finish(c, n, out);
}

} // namespace

HRESULT readClaimedSize(ClaimedFormat format, const uint8_t* data, size_t size, ClaimedPicture* out)
{
    if (!data || !out)
        return com::E_INVALIDARG;
    switch (format) {
    case ClaimedFormat::Tga:
        return tga(data, size, out);
    case ClaimedFormat::Pcx:
        return pcx(data, size, out);
    case ClaimedFormat::SunRaster:
        return ras(data, size, out);
    }
    // Reached only for a value outside the enumerators.
    return WINCODEC_ERR_BADHEADER;
}

namespace {

// The image data of a PNG against the rows its header claims: the IDAT chunks together
// hold at least 1/1032 of the filtered rows (a deflate match of 258 bytes takes two bits).
bool pngCanFill(const uint8_t* d, size_t n)
{
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk, so the fixed offsets below
    // stay in range.
    if (n < 33 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return false;
    const uint64_t width = be32(d + 16), height = be32(d + 20);
    const uint32_t depth = d[24], colorType = d[25];
    const uint32_t channels = colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 3 ? 1 : colorType == 4 ? 2 : 4;
    // One filter byte precedes each row. 100x100 RGBA at 8 bits gives 100 x 401 = 40100 bytes, so
    // 39 IDAT bytes suffice (40248) and 38 do not (39216).
    const uint64_t rows = height * (1 + ceilDiv(width * channels * depth, 8));
    uint64_t idat = 0;
    for (size_t pos = 8; pos + 12 <= n;) {
        const uint64_t length = be32(d + pos);
        // A chunk cut off by the end of the file counts only for the bytes present; the loop
        // condition keeps n - pos - 12 from wrapping.
        if (std::memcmp(d + pos + 4, "IDAT", 4) == 0)
            idat += std::min<uint64_t>(length, n - pos - 12);
        if (std::memcmp(d + pos + 4, "IEND", 4) == 0)
            break;
        // Advances by at least 12 (length, type and CRC), so empty chunks cannot stall the loop.
        pos += size_t(std::min<uint64_t>(length + 12, n));
    }
    return idat * 1032 >= rows;
}

// Uncompressed BMP rows are all in the file; run-length data proves nothing.
bool bmpCanFill(const uint8_t* d, size_t n)
{
    if (n < 26)
        return false;
    const uint32_t offset = le32(d + 10), header = le32(d + 14);
    uint64_t width = 0, height = 0, bits = 0;
    uint32_t compression = 0;
    if (header == 12) {
        width = le16(d + 18);
        height = le16(d + 20);
        bits = le16(d + 24);
    } else if (header >= 40 && n >= 54) {
        width = le32(d + 18);
        // A negative height marks a top-down picture. Widening to 64 bits first keeps abs defined
        // for -2147483648.
        height = uint32_t(std::abs(int64_t(int32_t(le32(d + 22)))));
        bits = le16(d + 28);
        compression = le32(d + 30);
    } else {
        return false;
    }
    if (compression != 0 && compression != 3 && compression != 6)
        return false;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, stored as 12 bytes.
    const uint64_t rowBytes = ceilDiv(width * bits, 32) * 4;
    return offset <= n && n - offset >= rowBytes * height;
}

} // namespace

bool dataCanFillFrame(const uint8_t* data, size_t size, uint32_t index)
{
    if (!data)
        return false;
    // The first matching signature decides. PNG and BMP have only frame 0 here, while TIFF gets
    // the index passed on.
    if (sniffPng(data, size))
        return index == 0 && pngCanFill(data, size);
    if (sniffBmp(data, size))
        return index == 0 && bmpCanFill(data, size);
    if (sniffTiff(data, size))
        return tiffDataCanFill(data, size, index);
    return false;
}

} // namespace wic
