// BMP writer: 8-bit with palette (grey images get a grey palette), 24-bit, 32-bit without
// alpha, and 32-bit with an alpha channel in a version-5 header with bit fields.
#include <cmath>
#include <cstring>

#include "platform/wic/encoder.h"

namespace wic {

namespace {

// Writes one frame as a BMP: the complete header is built in memory with the little-endian helpers
// and sent first, then the rows follow one at a time, bottom row first. The frame's pixel format
// decides depth, header size and palette, and the file sizes are computed from these before
// anything is written. createBmpEncoder passes writeBmp on through the bmpFormat table.
void le16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void le32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back((x >> (8 * i)) & 0xFF);
}

HRESULT writeBmp(Stream* s, const std::vector<EncodedFrame>& frames)
{
    // Only the first frame is written, and frames must not be empty.
    const EncodedFrame& f = frames.front();
    const bool indexed = f.format == GUID_WICPixelFormat8bppIndexed;
    const bool gray = f.format == GUID_WICPixelFormat8bppGray;
    const bool alpha = f.format == GUID_WICPixelFormat32bppBGRA || f.format == GUID_WICPixelFormat32bppPBGRA;
    const uint32_t bpp = (indexed || gray) ? 8 : f.format == GUID_WICPixelFormat24bppBGR ? 24 : 32;
    const uint32_t headerSize = alpha ? 124 : 40;
    std::vector<uint32_t> palette;
    if (indexed)
        palette = f.palette;
    if (gray)
        for (uint32_t i = 0; i < 256; ++i)
            palette.push_back(0xFF000000u | (i << 16) | (i << 8) | i);
    if (palette.size() > 256)
        palette.resize(256);
    const uint64_t stride = ((static_cast<uint64_t>(f.width) * bpp + 31) / 32) * 4;
    const uint64_t image = stride * f.height;
    const uint64_t offset = 14 + headerSize + palette.size() * 4;
    // The file size field has 32 bits, so a larger picture is refused before the stream is
    // touched.
    if (offset + image > 0xFFFFFFFFu)
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    std::vector<uint8_t> h;
    h.push_back('B');
    h.push_back('M');
    le32(h, static_cast<uint32_t>(offset + image));
    le32(h, 0);
    le32(h, static_cast<uint32_t>(offset));
    le32(h, headerSize);
    le32(h, f.width);
    // A positive height declares bottom-up storage, which the reversed row loop below must match.
    le32(h, f.height); // bottom-up
    le16(h, 1);
    le16(h, bpp);
    le32(h, alpha ? 3 : 0); // BI_BITFIELDS with masks, else BI_RGB
    le32(h, static_cast<uint32_t>(image));
    // Dots per inch become pixels per metre: 96 / 0.0254 rounds to 3780.
    le32(h, static_cast<uint32_t>(std::lround(f.dpiX / 0.0254)));
    le32(h, static_cast<uint32_t>(std::lround(f.dpiY / 0.0254)));
    le32(h, static_cast<uint32_t>(palette.size()));
    le32(h, 0);
    // Extends the 40 bytes so far to the 124 declared: 16 of masks, 4 of colour space, 48 of
    // endpoints and gamma, 16 for the rest. Any change here must keep that sum.
    if (alpha) {
        le32(h, 0x00FF0000);
        le32(h, 0x0000FF00);
        le32(h, 0x000000FF);
        le32(h, 0xFF000000);
        le32(h, 0x73524742); // 'sRGB'
        for (int i = 0; i < 12; ++i) // endpoints and gamma, unused for sRGB
            le32(h, 0);
        le32(h, 4);          // rendering intent: images
        le32(h, 0);
        le32(h, 0);
        le32(h, 0);
    }
    for (uint32_t c : palette)
        le32(h, c & 0x00FFFFFF);
    HRESULT hr = writeAll(s, h.data(), h.size());
    // Reused for each row. It starts zeroed and only pixel bytes are overwritten, so the padding
    // stays 0.
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (uint32_t i = 0; i < f.height && com::succeeded(hr); ++i) {
        uint32_t y = f.height - 1 - i;
        // The file stores straight alpha, so premultiplied rows are converted back.
        if (f.format == GUID_WICPixelFormat32bppPBGRA)
            unpremultiplyRow(f.row(y), row.data(), f.width);
        else
            std::memcpy(row.data(), f.row(y), f.rowBytes);
        hr = writeAll(s, row.data(), row.size());
    }
    return hr;
}

const EncoderFormat bmpFormat = {&GUID_ContainerFormatBmp, false, answerLossless, writeBmp};

} // namespace

HRESULT createBmpEncoder(BitmapEncoder** encoder)
{
    return createEncoder(bmpFormat, encoder);
}

} // namespace wic
