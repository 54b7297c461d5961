// ICO (and CUR) decoder of the imaging layer, our own: every directory entry is a frame, in
// directory order. An entry holds either a PNG, decoded by the PNG decoder over the entry's
// bytes, or a bitmap without file header (1/4/8/24/32 bits, the colour rows followed by a
// 1-bit transparency mask, its height counted twice). The size of a frame is always the
// embedded picture's own: the directory's width and height bytes cannot say 300 (they hold
// it modulo 256) and some writers fill them wrongly. Every read is checked against the
// entry and the file; an entry whose colour rows are not all there fails.
#include <cstring>
#include <vector>

#include "platform/wic/formats.h"

namespace wic {

namespace {

inline uint32_t u16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
inline uint32_t u32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct DibInfo {
    uint32_t width = 0, height = 0, bpp = 0;
    size_t pixels = 0;   // offset of the colour rows in the entry
    size_t rowBytes = 0;
    size_t mask = 0;     // offset of the mask rows; 0 when the entry ends before them
    size_t maskRowBytes = 0;
    std::vector<uint32_t> palette;
};

HRESULT parseDib(const uint8_t* d, size_t n, DibInfo* info)
{
    if (n < 40)
        return WINCODEC_ERR_BADHEADER;
    const uint32_t header = u32(d);
    const int32_t w = int32_t(u32(d + 4)), h2 = int32_t(u32(d + 8));
    const uint32_t planes = u16(d + 12), bpp = u16(d + 14), compression = u32(d + 16), used = u32(d + 32);
    if (header < 40 || header > n || w <= 0 || h2 <= 1 || planes > 1 || compression != 0)
        return WINCODEC_ERR_BADHEADER;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    info->width = uint32_t(w);
    info->height = uint32_t(h2) / 2;
    info->bpp = bpp;
    size_t pos = header;
    if (bpp <= 8) {
        uint32_t count = used && used < (1u << bpp) ? used : (1u << bpp);
        if (uint64_t(count) * 4 > n - pos)
            return WINCODEC_ERR_BADHEADER;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = d + pos + 4 * i;
            info->palette.push_back(0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]);
        }
        pos += size_t(count) * 4;
    }
    const uint64_t rowBytes = (uint64_t(info->width) * bpp + 31) / 32 * 4;
    const uint64_t maskRow = (uint64_t(info->width) + 31) / 32 * 4;
    const uint64_t colour = rowBytes * info->height;
    if (colour > n - pos)
        return WINCODEC_ERR_BADSTREAMDATA;
    info->pixels = pos;
    info->rowBytes = size_t(rowBytes);
    info->maskRowBytes = size_t(maskRow);
    if (maskRow * info->height <= n - pos - colour)
        info->mask = size_t(pos + colour);
    return com::S_OK;
}

class DibFrame : public WholeFrame {
public:
    DibFrame(const DecoderSource& src, const uint8_t* entry, DibInfo info)
        : WholeFrame(info.width, info.height, true), src_(src), entry_(entry), info_(std::move(info))
    {
    }

private:
    HRESULT decodeAll(uint8_t* out, size_t stride) override
    {
        const uint32_t w = info_.width, h = info_.height;
        bool anyAlpha = false;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = entry_ + info_.pixels + size_t(h - 1 - y) * info_.rowBytes;
            uint8_t* o = out + size_t(y) * stride;
            for (uint32_t x = 0; x < w; ++x, o += 4) {
                uint32_t argb;
                switch (info_.bpp) {
                case 1: case 4: case 8: {
                    const uint32_t per = 8 / info_.bpp;
                    const uint32_t v = (row[x / per] >> (8 - info_.bpp * (x % per + 1))) & ((1u << info_.bpp) - 1);
                    argb = v < info_.palette.size() ? info_.palette[v] : 0xFF000000u;
                    break;
                }
                case 24:
                    argb = 0xFF000000u | (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
                    break;
                default:
                    argb = u32(row + 4 * x);
                    anyAlpha |= (argb >> 24) != 0;
                    break;
                }
                o[0] = uint8_t(argb), o[1] = uint8_t(argb >> 8), o[2] = uint8_t(argb >> 16), o[3] = uint8_t(argb >> 24);
            }
        }
        // The mask decides transparency unless 32-bit colours carry their own alpha.
        const bool useMask = info_.mask && !(info_.bpp == 32 && anyAlpha);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* o = out + size_t(y) * stride;
            const uint8_t* mask = useMask ? entry_ + info_.mask + size_t(h - 1 - y) * info_.maskRowBytes : nullptr;
            for (uint32_t x = 0; x < w; ++x) {
                if (mask)
                    o[4 * x + 3] = (mask[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
                else if (info_.bpp != 32 || !anyAlpha)
                    o[4 * x + 3] = 255;
                if (o[4 * x + 3] == 0)
                    o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = 0;
            }
        }
        return com::S_OK;
    }

    DecoderSource src_;
    const uint8_t* entry_;
    DibInfo info_;
};

} // namespace

bool sniffIco(const uint8_t* d, size_t n)
{
    return n >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 && (d[4] | d[5]) != 0;
}

HRESULT createIcoDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    const uint8_t* d = source.data;
    const size_t n = source.size;
    if (!sniffIco(d, n))
        return WINCODEC_ERR_BADHEADER;
    const uint32_t count = u16(d + 4);
    if (uint64_t(count) * 16 > n - 6)
        return WINCODEC_ERR_BADHEADER;
    com::ComPtr<FrameListDecoder> dec = com::ComPtr<FrameListDecoder>::attach(new FrameListDecoder(GUID_ContainerFormatIco));
    HRESULT firstFailure = com::S_OK;
    uint32_t frames = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = d + 6 + 16 * i;
        const uint32_t length = u32(e + 8), offset = u32(e + 12);
        HRESULT hr = com::S_OK;
        if (offset >= n || offset < 6 + 16 * count) {
            hr = WINCODEC_ERR_BADHEADER;
        } else {
            // An entry may claim more than the file holds; its bytes end with the file.
            const size_t size = length < n - offset ? length : n - offset;
            DecoderSource part{source.stream, d + offset, size};
            if (sniffPng(part.data, part.size)) {
                com::ComPtr<BitmapDecoder> png;
                com::ComPtr<FrameDecode> frame;
                hr = createPngDecoder(part, png.put());
                if (com::succeeded(hr))
                    hr = png->GetFrame(0, frame.put());
                if (com::succeeded(hr))
                    dec->addFrame(frame);
            } else {
                DibInfo info;
                hr = parseDib(part.data, part.size, &info);
                if (com::succeeded(hr))
                    dec->addFrame(com::ComPtr<FrameDecode>::attach(new DibFrame(part, part.data, std::move(info))));
            }
        }
        if (com::succeeded(hr))
            ++frames;
        else if (com::succeeded(firstFailure))
            firstFailure = hr;
    }
    // Entries that cannot be read are left out; a file with none fails with the first reason.
    if (frames == 0)
        return com::failed(firstFailure) ? firstFailure : WINCODEC_ERR_BADHEADER;
    *decoder = dec.detach();
    return com::S_OK;
}

} // namespace wic
