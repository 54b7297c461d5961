// TGA decoder of the imaging layer, our own: colour-mapped (8- or 16-bit indices into 15/16/
// 24/32-bit map entries), true colour (15/16/24/32 bits), grey (8 bits, or 16 as grey and
// alpha), each raw or run-length encoded (packets may run across rows); rows bottom-up unless
// the descriptor's top-to-bottom bit is set, right to left when its right-to-left bit is set.
// The header's size is checked against the file before a decoder is made (claimed_size.h),
// so a 20-byte file claiming 65535 x 65535 allocates nothing; data that ends before the last
// pixel fails. No bytes are guessed: every read is bounded by the file. The alpha bytes are
// what a version 2 file's extension area says they are (none, undefined, straight or
// premultiplied alpha).
#include <cstring>
#include <vector>

#include "platform/wic/claimed_size.h"
#include "platform/wic/formats.h"

namespace wic {

namespace {

inline uint32_t u16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

struct TgaInfo {
    uint32_t width = 0, height = 0;
    uint32_t type = 0;   // 1 colour-mapped, 2 true colour, 3 grey
    bool rle = false;
    uint32_t depth = 0;  // bits per stored pixel
    uint32_t alphaBits = 0;
    bool topDown = false, rightToLeft = false;
    size_t data = 0;
    std::vector<uint32_t> map; // 0xAARRGGBB, indexed from the map's first index
    uint32_t mapFirst = 0;
    // What the extension area of a version 2 file says of the alpha bytes; Unstated without one.
    enum class Alpha { Unstated, Ignored, Straight, Premultiplied } alpha = Alpha::Unstated;
};

// The attribute type of a version 2 file's extension area (the footer names where it lies):
// 0 no alpha, 1 and 2 undefined bytes (to ignore), 3 alpha, 4 premultiplied alpha. Anything
// else, or an area that the file does not hold, leaves the alpha unstated.
TgaInfo::Alpha extensionAlpha(const uint8_t* d, size_t n)
{
    static const char signature[] = "TRUEVISION-XFILE.";
    constexpr size_t footer = 26, areaSize = 495, attributeAt = 494;
    if (n < 18 + footer || std::memcmp(d + n - 18, signature, 18) != 0)
        return TgaInfo::Alpha::Unstated;
    const uint8_t* f = d + n - footer;
    const size_t area = f[0] | (size_t(f[1]) << 8) | (size_t(f[2]) << 16) | (size_t(f[3]) << 24);
    if (area < 18 || area > n - footer || n - footer - area < areaSize || u16(d + area) < areaSize)
        return TgaInfo::Alpha::Unstated;
    switch (d[area + attributeAt]) {
    case 0:
    case 1:
    case 2:
        return TgaInfo::Alpha::Ignored;
    case 3:
        return TgaInfo::Alpha::Straight;
    case 4:
        return TgaInfo::Alpha::Premultiplied;
    default:
        return TgaInfo::Alpha::Unstated;
    }
}

// 15/16-bit 5-5-5 colour (blue in the low bits); the top bit is alpha only when asked for.
uint32_t from555(uint32_t v, bool alpha)
{
    auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    const uint32_t a = alpha ? ((v & 0x8000) ? 0xFF : 0) : 0xFF;
    return (a << 24) | (widen((v >> 10) & 31) << 16) | (widen((v >> 5) & 31) << 8) | widen(v & 31);
}

uint32_t fromBytes(const uint8_t* p, uint32_t bits, bool alpha)
{
    switch (bits) {
    case 15:
    case 16:
        return from555(u16(p), alpha && bits == 16);
    case 24:
        return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    default:
        return (alpha ? uint32_t(p[3]) << 24 : 0xFF000000u) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
}

HRESULT parse(const uint8_t* d, size_t n, TgaInfo* info)
{
    ClaimedPicture claim;
    HRESULT hr = readClaimedSize(ClaimedFormat::Tga, d, n, &claim);
    if (com::failed(hr))
        return hr;
    info->width = claim.width;
    info->height = claim.height;
    info->data = size_t(claim.dataOffset);
    const uint32_t mapType = d[1], type = d[2];
    info->rle = type >= 9;
    info->type = info->rle ? type - 8 : type;
    info->depth = d[16];
    info->alphaBits = d[17] & 0x0F;
    info->rightToLeft = (d[17] & 0x10) != 0;
    info->topDown = (d[17] & 0x20) != 0;
    info->alpha = extensionAlpha(d, n);
    switch (info->type) {
    case 1:
        if (mapType != 1 || (info->depth != 8 && info->depth != 16))
            return WINCODEC_ERR_BADHEADER;
        break;
    case 2:
        if (info->depth == 8)
            return WINCODEC_ERR_BADHEADER;
        break;
    default:
        if (info->depth != 8 && info->depth != 16)
            return WINCODEC_ERR_BADHEADER;
        break;
    }
    if (mapType == 1) {
        const uint32_t first = u16(d + 3), length = u16(d + 5), bits = d[7];
        if (bits != 15 && bits != 16 && bits != 24 && bits != 32)
            return WINCODEC_ERR_BADHEADER;
        const size_t entry = (bits + 7) / 8;
        const size_t at = 18 + size_t(d[0]);
        // The map lies before the pixels; readClaimedSize has checked that the file holds it.
        info->mapFirst = first;
        info->map.reserve(length);
        for (uint32_t i = 0; i < length; ++i)
            info->map.push_back(fromBytes(d + at + i * entry, bits, bits == 32 || (bits == 16 && info->alphaBits > 0)));
    }
    return com::S_OK;
}

class TgaFrame : public WholeFrame {
public:
    TgaFrame(const DecoderSource& src, TgaInfo info)
        : WholeFrame(info.width, info.height, true), src_(src), info_(std::move(info))
    {
    }

private:
    uint32_t pixel(const uint8_t* p) const
    {
        switch (info_.type) {
        case 1: {
            const uint32_t index = info_.depth == 8 ? p[0] : u16(p);
            const uint32_t k = index - info_.mapFirst;
            return index >= info_.mapFirst && k < info_.map.size() ? info_.map[k] : 0xFF000000u;
        }
        case 2:
            return fromBytes(p, info_.depth, info_.depth == 32 || (info_.depth == 16 && info_.alphaBits > 0));
        default: {
            const uint32_t grey = p[0];
            const uint32_t alpha = info_.depth == 16 ? p[1] : 0xFF;
            return (alpha << 24) | (grey << 16) | (grey << 8) | grey;
        }
        }
    }

    HRESULT decodeAll(uint8_t* out, size_t stride) override
    {
        const uint8_t* d = src_.data;
        const size_t n = src_.size;
        const uint32_t w = info_.width, h = info_.height;
        const size_t bytes = (info_.depth + 7) / 8;
        const uint64_t total = uint64_t(w) * h;
        size_t pos = info_.data;
        uint64_t i = 0;
        auto put = [&](uint32_t argb) {
            const uint32_t r = uint32_t(i / w), c = uint32_t(i % w);
            const uint32_t y = info_.topDown ? r : h - 1 - r, x = info_.rightToLeft ? w - 1 - c : c;
            uint8_t* o = out + size_t(y) * stride + size_t(x) * 4;
            o[0] = uint8_t(argb), o[1] = uint8_t(argb >> 8), o[2] = uint8_t(argb >> 16), o[3] = uint8_t(argb >> 24);
            ++i;
        };
        if (!info_.rle) {
            while (i < total) // put() moves i on; readClaimedSize checked that every pixel is there
                put(pixel(d + pos + size_t(i) * bytes));
            return finishAlpha(out, stride);
        }
        while (i < total) {
            if (pos >= n)
                return WINCODEC_ERR_BADSTREAMDATA;
            const uint8_t head = d[pos++];
            uint64_t count = (head & 0x7F) + 1u;
            if (count > total - i)
                count = total - i; // a packet running past the last pixel stops there
            if (head & 0x80) {
                if (bytes > n - pos)
                    return WINCODEC_ERR_BADSTREAMDATA;
                const uint32_t v = pixel(d + pos);
                pos += bytes;
                for (uint64_t k = 0; k < count; ++k)
                    put(v);
            } else {
                if (count * bytes > n - pos)
                    return WINCODEC_ERR_BADSTREAMDATA;
                for (uint64_t k = 0; k < count; ++k, pos += bytes)
                    put(pixel(d + pos));
            }
        }
        return finishAlpha(out, stride);
    }

    // The extension area decides what the alpha bytes are; without one, a picture whose
    // alpha is 0 throughout is taken as having none.
    HRESULT finishAlpha(uint8_t* out, size_t stride) const
    {
        switch (info_.alpha) {
        case TgaInfo::Alpha::Unstated:
            return opaqueWithoutAlpha(out, stride);
        case TgaInfo::Alpha::Ignored:
            setOpaque(out, stride);
            return com::S_OK;
        case TgaInfo::Alpha::Straight:
            return com::S_OK;
        case TgaInfo::Alpha::Premultiplied:
            // The frame hands out straight alpha: colours are divided back.
            for (uint32_t y = 0; y < info_.height; ++y) {
                uint8_t* o = out + size_t(y) * stride;
                for (uint32_t x = 0; x < info_.width; ++x, o += 4) {
                    const uint32_t a = o[3];
                    if (a == 255)
                        continue;
                    for (int k = 0; k < 3; ++k)
                        o[k] = a == 0 ? 0 : uint8_t(o[k] >= a ? 255 : (o[k] * 255u + a / 2) / a);
                }
            }
            return com::S_OK;
        }
        return com::S_OK;
    }

    void setOpaque(uint8_t* out, size_t stride) const
    {
        for (uint32_t y = 0; y < info_.height; ++y) {
            uint8_t* o = out + size_t(y) * stride;
            for (uint32_t x = 0; x < info_.width; ++x)
                o[4 * x + 3] = 0xFF;
        }
    }

    // Many writers leave the alpha bytes (or the 16-bit attribute bit) at 0 throughout: a
    // picture whose alpha is 0 everywhere carries none and is opaque.
    HRESULT opaqueWithoutAlpha(uint8_t* out, size_t stride) const
    {
        for (uint32_t y = 0; y < info_.height; ++y) {
            const uint8_t* o = out + size_t(y) * stride;
            for (uint32_t x = 0; x < info_.width; ++x)
                if (o[4 * x + 3] != 0)
                    return com::S_OK;
        }
        setOpaque(out, stride);
        return com::S_OK;
    }

    DecoderSource src_;
    TgaInfo info_;
};

} // namespace

// TGA has no signature: a header whose fields all hold values the format allows, with a
// non-empty picture. The row tried last in the decoder table.
bool sniffTga(const uint8_t* d, size_t n)
{
    if (n < 16)
        return false;
    const uint32_t mapType = d[1], type = d[2];
    const uint32_t base = type >= 9 ? type - 8 : type;
    if (mapType > 1 || base < 1 || base > 3 || (type > 3 && type < 9) || type > 11)
        return false;
    if (mapType == 0 && (d[3] | d[4] | d[5] | d[6] | d[7]) != 0)
        return false;
    if (mapType == 1 && d[7] != 15 && d[7] != 16 && d[7] != 24 && d[7] != 32)
        return false;
    return u16(d + 12) != 0 && u16(d + 14) != 0;
}

HRESULT createTgaDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    TgaInfo info;
    HRESULT hr = parse(source.data, source.size, &info);
    if (com::failed(hr))
        return hr;
    return createOneFrameDecoder(GUID_ContainerFormatTga, new TgaFrame(source, std::move(info)), decoder);
}

} // namespace wic
