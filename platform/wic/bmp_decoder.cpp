// BMP decoder of the imaging layer (our own; the format is small): core (OS/2 1.x), OS/2 2.x
// and info headers (40, 52, 56, 108, 124 bytes), 1/2/4/8-bit palettes, 16/32-bit with bit
// fields (alpha when a mask gives it), 24-bit, RLE8 and RLE4, bottom-up and top-down rows.
// Every read is bounds-checked against the file; uncompressed files must hold all their rows
// before a decoder is made, so a header that claims a huge picture allocates nothing.
// Pixels come out as 32bppBGRA (32bppBGR without alpha); RLE pixels that the stream skips
// take palette colour 0.
#include <cstring>
#include <vector>

#include "platform/wic/formats.h"

namespace wic {

namespace {

// Turns a BMP held in memory into 32-bit BGRA rows. parse checks the headers once and reduces them
// to a BmpInfo: offsets, row size, palette and channel masks. createBmpDecoder moves that into a
// BmpFrame, which decodes nothing until pixels are requested. Both copy entry points end in
// decode, which flips bottom-up rows and expands each pixel through the palette or the masks.
// Run-length files first go through expandRle, so decode sees them as one index byte per pixel.
// decode relies on the limits parse has established, so parse must succeed before a frame is
// built.
inline uint32_t u16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is cast before its shift because p[3] promotes to int, and shifting 0x80 or more
// left by 24 would reach the sign bit.
inline uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// One colour channel of a 16- or 32-bit pixel. set must run before get; a channel left at mask 0
// reads as 0.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint64_t max = 0;
    uint8_t get(uint32_t v) const
    {
        if (!mask)
            return 0;
        uint64_t x = (v & mask) >> shift;
        // Scales 0..max to 0..255 with rounding: adding max / 2 rounds to nearest instead of down.
        // With mask 0x7C00, shift is 10 and max 31, so a field of 16 gives (4080 + 15) / 31 = 132.
        // The 64-bit product leaves room for a mask that covers all 32 bits.
        return static_cast<uint8_t>((x * 255u + max / 2) / max);
    }
    void set(uint32_t m)
    {
        mask = m;
        if (!m)
            return;
        shift = 0;
        // Ends only because m is non-zero here; the early return above guards it.
        while (!((m >> shift) & 1))
            ++shift;
        uint64_t top = static_cast<uint64_t>(m) >> shift;
        // Treat the mask as its lowest run of bits plus everything above it.
        max = top;
    }
};

// What parse hands to the frame. The contents count only when parse returns S_OK, since a failing
// parse may leave them half filled. After success width and height are at least 1, and dataOffset
// lies inside the file.
struct BmpInfo {
    uint32_t width = 0, height = 0;
    bool topDown = false;
    uint32_t bpp = 0;
    uint32_t compression = 0; // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields
    size_t dataOffset = 0;
    size_t rowBytes = 0;
    std::vector<uint32_t> palette;
    Channel r, g, b, a;
    bool alpha = false;
    double dpiX = 96, dpiY = 96;
};

// parse folds BI_ALPHABITFIELDS into BI_BITFIELDS, so BmpInfo::compression holds only 0 to 3.
enum { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

HRESULT parse(const uint8_t* d, size_t n, BmpInfo* info)
{
    if (n < 18 || d[0] != 'B' || d[1] != 'M')
        return WINCODEC_ERR_BADHEADER;
    uint32_t off = u32(d + 10);
    uint32_t hs = u32(d + 14);
    // n is at least 18 here, so n - 14 cannot wrap. It also guarantees pos <= n further down,
    // which the later n - pos subtractions need.
    if (hs < 12 || hs > n - 14)
        return WINCODEC_ERR_BADHEADER;
    const uint8_t* h = d + 14;
    bool core = hs == 12;
    bool os2v2 = !core && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124;
    if (os2v2 && (hs < 16 || hs > 64))
        return WINCODEC_ERR_BADHEADER;
    // 64-bit, so that negating a height of -2147483648 does not overflow.
    int64_t w, ht;
    uint32_t planes;
    if (core) {
        w = u16(h + 4);
        ht = static_cast<int16_t>(u16(h + 6));
        planes = u16(h + 8);
        info->bpp = u16(h + 10);
    } else {
        w = static_cast<int32_t>(u32(h + 4));
        ht = static_cast<int32_t>(u32(h + 8));
        planes = u16(h + 12);
        info->bpp = u16(h + 14);
    }
    // Short OS/2 2.x headers may stop before these fields, so each is read only when hs covers it;
    // otherwise it takes the default, uncompressed and a full palette.
    uint32_t comp = (!core && hs >= 20) ? u32(h + 16) : uint32_t(BI_RGB);
    uint32_t used = (!core && hs >= 36) ? u32(h + 32) : 0;
    if (!core && hs >= 32) {
        uint32_t xr = u32(h + 24), yr = u32(h + 28);
        // The fields are pixels per metre: 3780 * 0.0254 gives 96.012 dpi. If either is zero or a
        // million or more, both axes keep the default of 96.
        if (xr && yr && xr < 1000000 && yr < 1000000) {
            info->dpiX = xr * 0.0254;
            info->dpiY = yr * 0.0254;
        }
    }
    if (planes != 1 || w <= 0 || ht == 0)
        return WINCODEC_ERR_BADHEADER;
    if (os2v2 && comp > BI_RLE4) // OS/2 Huffman and RLE24 are not read
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    if (comp == BI_ALPHABITFIELDS)
        comp = BI_BITFIELDS;
    switch (info->bpp) {
    case 1: case 2: case 4: case 8:
        if (comp != BI_RGB && !(comp == BI_RLE8 && info->bpp == 8) && !(comp == BI_RLE4 && info->bpp == 4))
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        break;
    case 16: case 32:
        if (comp != BI_RGB && comp != BI_BITFIELDS)
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        break;
    case 24:
        if (comp != BI_RGB)
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        break;
    default:
        return WINCODEC_ERR_BADHEADER;
    }
    info->topDown = ht < 0;
    if (info->topDown && (comp == BI_RLE8 || comp == BI_RLE4))
        return WINCODEC_ERR_BADHEADER;
    info->width = static_cast<uint32_t>(w);
    info->height = static_cast<uint32_t>(ht < 0 ? -ht : ht);
    info->compression = comp;
    size_t pos = 14 + hs;

    // Bit fields: in the header from 52 bytes on, otherwise right after it.
    if (info->bpp == 16 || info->bpp == 32) {
        uint32_t rm, gm, bm, am = 0;
        if (comp == BI_BITFIELDS) {
            const uint8_t* m = h + 40;
            bool inHeader = hs >= 52;
            // comp has already been folded to BI_BITFIELDS, so the raw header field is read again
            // to learn whether a fourth, alpha mask was stored.
            size_t count = u32(h + 16) == BI_ALPHABITFIELDS ? 4 : 3;
            if (!inHeader) {
                if (n - pos < count * 4)
                    return WINCODEC_ERR_BADHEADER;
                m = d + pos;
                // Masks behind the header push back everything that follows; without this step a
                // palette or later data would be looked for at the wrong place.
                pos += count * 4;
            }
            rm = u32(m), gm = u32(m + 4), bm = u32(m + 8);
            if ((inHeader && hs >= 56) || count == 4)
                am = u32(m + 12);
        } else if (info->bpp == 16) {
            rm = 0x7C00, gm = 0x03E0, bm = 0x001F;
        } else {
            // The fourth byte gets no mask here, so plain 32-bit pixels come out opaque whatever
            // that byte holds.
            rm = 0x00FF0000, gm = 0x0000FF00, bm = 0x000000FF;
        }
        // A 16-bit pixel has no bits above 15, so a mask reaching there could never be matched in
        // full.
        if (info->bpp == 16 && ((rm | gm | bm | am) >> 16))
            return WINCODEC_ERR_BADHEADER;
        info->r.set(rm), info->g.set(gm), info->b.set(bm), info->a.set(am);
        info->alpha = am != 0;
    }

    // Palette: entries of 3 bytes (core) or 4 bytes, as many as fit before the pixels.
    if (info->bpp <= 8) {
        size_t entry = core ? 3 : 4;
        size_t want = used ? used : (1u << info->bpp);
        if (want > 256)
            want = 256;
        // Two limits apply: the gap before the pixels and the end of the file. With a 40-byte
        // header and pixels at 62, a 1-bit picture has room for (62 - 54) / 4 = 2 entries. An
        // offset at or before pos gives 0 instead of wrapping, and the file is refused.
        size_t room = off > pos ? (off - pos) / entry : 0;
        size_t avail = n > pos ? (n - pos) / entry : 0;
        size_t count = want < room ? want : room;
        if (count > avail)
            count = avail;
        if (count == 0)
            return WINCODEC_ERR_BADHEADER;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = d + pos + i * entry;
            info->palette.push_back(0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0]);
        }
    }

    if (off >= n)
        return WINCODEC_ERR_BADHEADER;
    info->dataOffset = off;
    uint64_t rowBits = static_cast<uint64_t>(info->width) * info->bpp;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which take 3 words or 12 bytes,
    // of which the last row needs only 9.
    uint64_t rowBytes = ((rowBits + 31) / 32) * 4;
    info->rowBytes = static_cast<size_t>(rowBytes);
    // Run-length data is exempt, because its length says nothing about the number of pixels;
    // expandRle checks it while decoding.
    if (comp == BI_RGB || comp == BI_BITFIELDS) {
        // All rows must be present (the last one without its padding).
        // A file that ends before its last row is refused as cut off (no row is made up).
        uint64_t need = rowBytes * (info->height - 1) + (rowBits + 7) / 8;
        if (need > n - off)
            return WINCODEC_ERR_BADSTREAMDATA;
    }
    return com::S_OK;
}

// RLE8/RLE4 into one byte per pixel, bottom-up as stored; pixels the stream skips stay 0.
bool expandRle(const BmpInfo& info, const uint8_t* d, size_t n, std::vector<uint8_t>& out)
{
    const size_t w = info.width, h = info.height;
    out.assign(w * h, 0);
    const bool four = info.compression == BI_RLE4;
    size_t p = info.dataOffset, x = 0, y = 0;
    auto put = [&](uint8_t v) {
        if (x < w && y < h)
            out[y * w + x] = v;
        // x advances even past the right edge, so an overlong run is clipped and does not wrap
        // into the next row.
        ++x;
    };
    while (p + 1 < n && y < h) {
        uint8_t count = d[p], val = d[p + 1];
        p += 2;
        if (count) {
            // In RLE4 the two nibbles alternate, high one first: count 5 with value 0x12 draws 1,
            // 2, 1, 2, 1.
            for (uint32_t i = 0; i < count; ++i)
                put(four ? ((i & 1) ? (val & 0x0F) : (val >> 4)) : val);
            continue;
        }
        if (val == 0) { // end of line
            x = 0;
            ++y;
        } else if (val == 1) { // end of bitmap
            return true;
        } else if (val == 2) { // delta
            if (p + 1 >= n)
                return false;
            // Moves are relative and unchecked here; put drops anything outside the picture, and
            // the loop ends once y reaches h.
            x += d[p];
            y += d[p + 1];
            p += 2;
        } else { // absolute run of val pixels, padded to 16 bits
            size_t bytes = four ? (val + 1u) / 2 : val;
            if (bytes > n - p)
                return false;
            for (uint32_t i = 0; i < val; ++i)
                put(four ? ((i & 1) ? (d[p + i / 2] & 0x0F) : (d[p + i / 2] >> 4)) : d[p + i]);
            // Five RLE4 pixels occupy 3 bytes but advance p by 4. Skipping the pad byte keeps the
            // next code pair aligned. p may pass the end by one, which the loop condition catches.
            p += (bytes + 1) & ~static_cast<size_t>(1);
        }
    }
    // A stream that ends without its end-of-bitmap mark keeps what it drew.
    return true;
}

class BmpFrame : public StillFrame {
public:
    // The base class is initialised before info_, so the sizes are read from info before it is
    // moved from.
    BmpFrame(const DecoderSource& src, BmpInfo info)
        : StillFrame(info.width, info.height, info.dpiX, info.dpiY), src_(src), info_(std::move(info))
    {
    }

    HRESULT GetPixelFormat(Guid* f) override
    {
        if (!f)
            return com::E_POINTER;
        *f = info_.alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR;
        return com::S_OK;
    }
    HRESULT CopyPalette(Palette* p) override
    {
        if (!p)
            return com::E_INVALIDARG;
        if (info_.palette.empty())
            return WINCODEC_ERR_PALETTEUNAVAILABLE;
        return p->InitializeCustom(info_.palette.data(), static_cast<uint32_t>(info_.palette.size()));
    }

    HRESULT CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize, uint8_t* buffer) override
    {
        WICRect r;
        HRESULT hr = checkCopyArgs(info_.width, info_.height, rect, 32, stride, bufferSize, buffer, &r);
        if (com::failed(hr))
            return hr;
        return decode(r, stride, buffer, false);
    }

    // Serves premultiplied output only. Neither this method nor decode checks the rectangle,
    // stride or buffer, so they must be valid on entry.
    HRESULT copyPixelsAs(const Guid& format, const WICRect& r, uint32_t stride, uint32_t, uint8_t* buffer) override
    {
        if (format == GUID_WICPixelFormat32bppPBGRA)
            return decode(r, stride, buffer, true);
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }

private:
    uint32_t color(uint32_t index) const
    {
        // A file may store fewer colours than its depth can index; an index past the end becomes
        // opaque black.
        return index < info_.palette.size() ? info_.palette[index] : 0xFF000000u;
    }

    HRESULT decode(const WICRect& r, uint32_t stride, uint8_t* buffer, bool premultiply)
    {
        const uint8_t* d = src_.data;
        std::vector<uint8_t> rle;
        // The whole picture is expanded on each call, even for a small rectangle, because a row's
        // start in the stream is known only after reading what precedes it.
        if (info_.compression == BI_RLE8 || info_.compression == BI_RLE4) {
            try {
                if (!expandRle(info_, d, src_.size, rle))
                    return WINCODEC_ERR_BADSTREAMDATA;
            } catch (const std::bad_alloc&) {
                return com::E_OUTOFMEMORY;
            }
        }
        for (int32_t yy = 0; yy < r.Height; ++yy) {
            uint32_t y = static_cast<uint32_t>(r.Y + yy);
            // In a bottom-up picture of height 10, row 0 of the output is stored row 9.
            uint32_t stored = info_.topDown ? y : info_.height - 1 - y;
            uint8_t* out = buffer + static_cast<size_t>(yy) * stride;
            // Non-empty exactly for run-length files, as width and height are never 0.
            if (!rle.empty()) {
                const uint8_t* row = rle.data() + static_cast<size_t>(stored) * info_.width;
                for (int32_t i = 0; i < r.Width; ++i)
                    put(out + 4 * i, color(row[r.X + i]));
                continue;
            }
            const uint8_t* row = d + info_.dataOffset + static_cast<size_t>(stored) * info_.rowBytes;
            for (int32_t i = 0; i < r.Width; ++i) {
                uint32_t x = static_cast<uint32_t>(r.X + i);
                uint8_t* o = out + 4 * i;
                switch (info_.bpp) {
                case 1: case 2: case 4: {
                    uint32_t bits = info_.bpp, per = 8 / bits;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 reads byte 1
                    // shifted by 4, and x = 3 reads the same byte shifted by 0.
                    uint32_t v = (row[x / per] >> (8 - bits * (x % per + 1))) & ((1u << bits) - 1);
                    put(o, color(v));
                    break;
                }
                case 8:
                    put(o, color(row[x]));
                    break;
                case 24:
                    o[0] = row[3 * x], o[1] = row[3 * x + 1], o[2] = row[3 * x + 2], o[3] = 255;
                    break;
                case 16:
                case 32: {
                    uint32_t v = info_.bpp == 16 ? u16(row + 2 * x) : u32(row + 4 * x);
                    o[0] = info_.b.get(v), o[1] = info_.g.get(v), o[2] = info_.r.get(v);
                    o[3] = info_.alpha ? info_.a.get(v) : 255;
                    break;
                }
                }
            }
            // Without alpha each pixel has 255 there, so premultiplying would change nothing.
            if (premultiply && info_.alpha)
                premultiplyRow(out, static_cast<uint32_t>(r.Width));
        }
        return com::S_OK;
    }

    static void put(uint8_t* o, uint32_t argb)
    {
        o[0] = argb & 0xFF, o[1] = (argb >> 8) & 0xFF, o[2] = (argb >> 16) & 0xFF, o[3] = argb >> 24;
    }

    DecoderSource src_;
    BmpInfo info_;
};

} // namespace

bool sniffBmp(const uint8_t* data, size_t size)
{
    // Looks at the signature alone; parse does the real checking.
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

HRESULT createBmpDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    BmpInfo info;
    // A refused header returns before a frame is allocated, and *decoder is left untouched.
    HRESULT hr = parse(source.data, source.size, &info);
    if (com::failed(hr))
        return hr;
    return createOneFrameDecoder(GUID_ContainerFormatBmp, new BmpFrame(source, std::move(info)), decoder);
}

} // namespace wic
