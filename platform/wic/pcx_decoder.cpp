// PCX decoder of the imaging layer, our own: 1, 2, 4 and 8 bits in one plane (palettes from
// the header's 16 entries, or the 256-entry palette behind a 0x0C byte at the end of the file,
// grey when an 8-bit file has none), 1-bit planes (2, 3 or 4 of them, the planes giving the
// bits of a 16-colour index), three or four 8-bit planes (red, green, blue, alpha) and packed
// 24/32-bit pixels (blue, green, red, as the files of other writers hold them); run-length or plain data, top row first. The header's size is checked
// against the file first (claimed_size.h); data that ends before the last row fails.
#include <cstring>
#include <new>
#include <vector>

#include "platform/wic/claimed_size.h"
#include "platform/wic/formats.h"

namespace wic {

namespace {

inline uint32_t u16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

struct PcxInfo {
    uint32_t width = 0, height = 0;
    uint32_t bits = 0, planes = 0, bytesPerLine = 0;
    bool rle = false;
    std::vector<uint32_t> palette; // 0xAARRGGBB
    double dpi = 96;
};

HRESULT parse(const uint8_t* d, size_t n, PcxInfo* info)
{
    ClaimedPicture claim;
    HRESULT hr = readClaimedSize(ClaimedFormat::Pcx, d, n, &claim);
    if (com::failed(hr))
        return hr;
    info->width = claim.width;
    info->height = claim.height;
    info->bits = d[3];
    info->planes = d[65];
    info->bytesPerLine = u16(d + 66);
    info->rle = d[2] == 1;
    const uint32_t bits = info->bits, planes = info->planes;
    const bool supported = (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24 || bits == 32)) ||
                           (bits == 1 && planes >= 2 && planes <= 4) || (bits == 8 && (planes == 3 || planes == 4));
    if (!supported)
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (const uint32_t dpi = u16(d + 12); dpi > 0 && dpi < 10000)
        info->dpi = dpi;
    if (bits == 8 && planes == 1) {
        // The 256-colour palette follows a 0x0C byte at the very end; without it, grey.
        if (n >= 128 + 769 && d[n - 769] == 0x0C) {
            for (size_t i = 0; i < 256; ++i) {
                const uint8_t* p = d + n - 768 + 3 * i;
                info->palette.push_back(0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
            }
        } else {
            for (uint32_t i = 0; i < 256; ++i)
                info->palette.push_back(0xFF000000u | (i << 16) | (i << 8) | i);
        }
    } else if (bits == 1 && planes == 1) {
        info->palette = {0xFF000000u, 0xFFFFFFFFu};
    } else if (planes * bits <= 4) {
        for (size_t i = 0; i < 16; ++i) {
            const uint8_t* p = d + 16 + 3 * i;
            info->palette.push_back(0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    }
    return com::S_OK;
}

class PcxFrame : public WholeFrame {
public:
    PcxFrame(const DecoderSource& src, PcxInfo info)
        : WholeFrame(info.width, info.height, info.planes == 4 && info.bits == 8, info.dpi), src_(src), info_(std::move(info))
    {
    }

private:
    HRESULT decodeAll(uint8_t* out, size_t stride) override
    {
        const uint8_t* d = src_.data;
        const size_t n = src_.size;
        const size_t lineBytes = size_t(info_.bytesPerLine) * info_.planes;
        std::vector<uint8_t> line;
        try {
            line.resize(lineBytes);
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
        size_t pos = 128;
        uint32_t run = 0;
        uint8_t runValue = 0;
        for (uint32_t y = 0; y < info_.height; ++y) {
            // Runs may carry on from one scan line into the next.
            for (size_t k = 0; k < lineBytes; ++k) {
                if (!info_.rle) {
                    if (pos >= n)
                        return WINCODEC_ERR_BADSTREAMDATA;
                    line[k] = d[pos++];
                    continue;
                }
                if (run == 0) {
                    if (pos >= n)
                        return WINCODEC_ERR_BADSTREAMDATA;
                    const uint8_t b = d[pos++];
                    if (b >= 0xC0) {
                        if (pos >= n)
                            return WINCODEC_ERR_BADSTREAMDATA;
                        run = b & 0x3F;
                        runValue = d[pos++];
                        if (run == 0)
                            { --k; continue; } // an empty run writes nothing
                    } else {
                        run = 1;
                        runValue = b;
                    }
                }
                line[k] = runValue;
                --run;
            }
            writeRow(line.data(), out + size_t(y) * stride);
        }
        return com::S_OK;
    }

    void writeRow(const uint8_t* line, uint8_t* o) const
    {
        const uint32_t bpl = info_.bytesPerLine;
        for (uint32_t x = 0; x < info_.width; ++x, o += 4) {
            uint32_t argb;
            if (info_.planes == 1 && info_.bits <= 8) {
                const uint32_t per = 8 / info_.bits;
                const uint32_t v = (line[x / per] >> (8 - info_.bits * (x % per + 1))) & ((1u << info_.bits) - 1);
                argb = v < info_.palette.size() ? info_.palette[v] : 0xFF000000u;
            } else if (info_.planes == 1) { // packed 24/32-bit: blue, green, red (, alpha)
                const uint32_t bytes = info_.bits / 8;
                const uint8_t* p = line + size_t(x) * bytes;
                argb = (bytes == 4 ? uint32_t(p[3]) << 24 : 0xFF000000u) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            } else if (info_.bits == 1) { // planes give the bits of a palette index
                uint32_t v = 0;
                for (uint32_t k = 0; k < info_.planes; ++k)
                    v |= ((line[size_t(k) * bpl + x / 8] >> (7 - x % 8)) & 1u) << k;
                argb = v < info_.palette.size() ? info_.palette[v] : 0xFF000000u;
            } else { // 8-bit planes: red, green, blue (, alpha)
                const uint32_t a = info_.planes == 4 ? line[3 * size_t(bpl) + x] : 0xFF;
                argb = (a << 24) | (uint32_t(line[x]) << 16) | (uint32_t(line[bpl + x]) << 8) | line[2 * size_t(bpl) + x];
            }
            o[0] = uint8_t(argb), o[1] = uint8_t(argb >> 8), o[2] = uint8_t(argb >> 16), o[3] = uint8_t(argb >> 24);
        }
    }

    DecoderSource src_;
    PcxInfo info_;
};

} // namespace

bool sniffPcx(const uint8_t* d, size_t n)
{
    return n >= 4 && d[0] == 0x0A && d[1] <= 5 && d[2] <= 1 &&
           (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8 || d[3] == 24 || d[3] == 32);
}

HRESULT createPcxDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    PcxInfo info;
    HRESULT hr = parse(source.data, source.size, &info);
    if (com::failed(hr))
        return hr;
    return createOneFrameDecoder(GUID_ContainerFormatPcx, new PcxFrame(source, std::move(info)), decoder);
}

} // namespace wic
