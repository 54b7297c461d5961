// The one pixel converter of the imaging layer and the argument check of CopyPixels, shared
// by every format and by the format converter.
#include <cstring>

#include "platform/wic/codec_support.h"

namespace wic {

// Checks copy requests against a picture's bounds and the caller's buffer, and turns rows of many
// source layouts into four 32-bit output layouts. In convertRow the destination GUID becomes a Dst
// and the source GUID picks a loop; most loops reduce a pixel to 8-bit blue, green, red and
// straight alpha, and put orders the bytes and premultiplies where the layout asks for it.
// Premultiplied sources bypass put and use the whole-row helpers at the end. Nothing is kept
// between calls, so rows can be converted in any order.
HRESULT checkCopyArgs(uint32_t width, uint32_t height, const WICRect* rect, uint32_t bpp,
                      uint32_t stride, uint32_t bufferSize, const uint8_t* buffer, WICRect* out)
{
    if (!buffer || !out)
        return com::E_INVALIDARG;
    // A null rect means the whole picture. A width or height above 2^31-1 turns negative here and
    // is refused by the next test, as is an empty picture.
    WICRect r = rect ? *rect : WICRect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0)
        return com::E_INVALIDARG;
    // Added in 64 bits, so a large offset plus a large size cannot wrap round and pass. The signs
    // were tested first, which keeps the casts from turning negatives into huge values.
    if (static_cast<uint64_t>(r.X) + static_cast<uint64_t>(r.Width) > width
        || static_cast<uint64_t>(r.Y) + static_cast<uint64_t>(r.Height) > height)
        return com::E_INVALIDARG;
    // Bits are rounded up to whole bytes: 10 pixels at 1 bpp give (10 + 7) / 8 = 2.
    uint64_t rowBytes = (static_cast<uint64_t>(r.Width) * bpp + 7) / 8;
    if (stride < rowBytes)
        return com::E_INVALIDARG;
    // The last row needs only its own bytes, not a full stride: 3 rows of 12 bytes at stride 16
    // need 2 * 16 + 12 = 44.
    uint64_t needed = static_cast<uint64_t>(r.Height - 1) * stride + rowBytes;
    if (bufferSize < needed)
        return com::E_INVALIDARG;
    *out = r;
    return com::S_OK;
}

namespace {

// Gives c * a / 255 rounded to nearest without dividing: 200 and 128 give t = 25728, then (25728 +
// 100) >> 8 = 100.
inline uint8_t mul255(uint32_t c, uint32_t a)
{
    uint32_t t = c * a + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

enum class Dst { BGRA, PBGRA, BGR, RGBA };

// Takes straight, not premultiplied, colour; passing premultiplied values with Dst::PBGRA would
// apply alpha twice.
inline void put(uint8_t* d, uint8_t b, uint8_t g, uint8_t r, uint8_t a, Dst dst)
{
    switch (dst) {
    case Dst::BGRA:
        d[0] = b, d[1] = g, d[2] = r, d[3] = a;
        break;
    case Dst::PBGRA:
        if (a == 255)
            d[0] = b, d[1] = g, d[2] = r, d[3] = 255;
        else
            d[0] = mul255(b, a), d[1] = mul255(g, a), d[2] = mul255(r, a), d[3] = a;
        break;
    // Alpha is dropped, not blended against a background.
    case Dst::BGR:
        d[0] = b, d[1] = g, d[2] = r, d[3] = 255;
        break;
    case Dst::RGBA:
        d[0] = r, d[1] = g, d[2] = b, d[3] = a;
        break;
    }
}

// Splits 0xAARRGGBB: 0xFF102030 is stored as 30 20 10 FF for BGRA.
inline void putColor(uint8_t* d, uint32_t argb, Dst dst)
{
    put(d, argb & 0xFF, (argb >> 8) & 0xFF, (argb >> 16) & 0xFF, argb >> 24, dst);
}

// On false, *d is left unset.
bool dstOf(const Guid& g, Dst* d)
{
    if (g == GUID_WICPixelFormat32bppBGRA)
        *d = Dst::BGRA;
    else if (g == GUID_WICPixelFormat32bppPBGRA)
        *d = Dst::PBGRA;
    else if (g == GUID_WICPixelFormat32bppBGR)
        *d = Dst::BGR;
    else if (g == GUID_WICPixelFormat32bppRGBA)
        *d = Dst::RGBA;
    else
        return false;
    return true;
}

// Must stay in step with the branches of convertRow: a format listed only here would be promised
// by canConvertPixels and then refused there.
const Guid* const sources[] = {
    &GUID_WICPixelFormat1bppIndexed, &GUID_WICPixelFormat2bppIndexed, &GUID_WICPixelFormat4bppIndexed,
    &GUID_WICPixelFormat8bppIndexed, &GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat8bppGray,
    &GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat8bppAlpha, &GUID_WICPixelFormat16bppBGR555,
    &GUID_WICPixelFormat16bppBGR565, &GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat24bppRGB,
    &GUID_WICPixelFormat32bppBGR, &GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppPBGRA,
    &GUID_WICPixelFormat32bppRGBA, &GUID_WICPixelFormat32bppCMYK, &GUID_WICPixelFormat48bppRGB,
    &GUID_WICPixelFormat64bppRGBA,
};

} // namespace

bool canConvertPixels(const Guid& srcFormat, const Guid& dstFormat)
{
    Dst d;
    if (!dstOf(dstFormat, &d))
        return false;
    for (const Guid* s : sources)
        if (*s == srcFormat)
            return true;
    return false;
}

// For the 1, 2 and 4-bit formats s is the start of the row and first the pixel to begin at, since
// that pixel may lie inside a byte. The other formats ignore first, so s must already point at the
// first wanted pixel. Writes width * 4 bytes to d, and nothing when it answers false.
bool convertRow(const Guid& f, const uint8_t* s, uint32_t first, uint32_t width,
                const uint32_t* palette, uint32_t paletteCount, const Guid& dstFormat, uint8_t* d)
{
    Dst dst;
    if (!dstOf(dstFormat, &dst))
        return false;
    // An index past the palette gives opaque black instead of reading beyond the table.
    auto pal = [&](uint32_t i) -> uint32_t { return i < paletteCount ? palette[i] : 0xFF000000u; };
    uint32_t bitsIndexed = f == GUID_WICPixelFormat1bppIndexed ? 1
                           : f == GUID_WICPixelFormat2bppIndexed ? 2
                           : f == GUID_WICPixelFormat4bppIndexed ? 4 : 0;
    if (bitsIndexed) {
        uint32_t perByte = 8 / bitsIndexed, mask = (1u << bitsIndexed) - 1;
        for (uint32_t x = first; x < first + width; ++x, d += 4) {
            uint32_t byte = s[x / perByte];
            // The leftmost pixel sits in the highest bits: at 2 bits, x = 5 is in byte 1 with
            // shift 8 - 2 * (1 + 1) = 4.
            uint32_t shift = 8 - bitsIndexed * (x % perByte + 1);
            putColor(d, pal((byte >> shift) & mask), dst);
        }
        return true;
    }
    if (f == GUID_WICPixelFormatBlackWhite) {
        for (uint32_t x = first; x < first + width; ++x, d += 4) {
            uint8_t v = ((s[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
            put(d, v, v, v, 255, dst);
        }
        return true;
    }
    if (f == GUID_WICPixelFormat8bppIndexed) {
        for (uint32_t x = 0; x < width; ++x, d += 4)
            putColor(d, pal(s[x]), dst);
    } else if (f == GUID_WICPixelFormat8bppGray) {
        for (uint32_t x = 0; x < width; ++x, d += 4)
            put(d, s[x], s[x], s[x], 255, dst);
    } else if (f == GUID_WICPixelFormat16bppGray) {
        for (uint32_t x = 0; x < width; ++x, d += 4) {
            uint8_t v = s[2 * x + 1]; // little-endian samples: high byte second
            put(d, v, v, v, 255, dst);
        }
    } else if (f == GUID_WICPixelFormat8bppAlpha) {
        // The colour is black at the stored alpha, so a BGR destination comes out solid black.
        for (uint32_t x = 0; x < width; ++x, d += 4)
            put(d, 0, 0, 0, dst == Dst::BGR ? 255 : s[x], dst);
    } else if (f == GUID_WICPixelFormat16bppBGR555 || f == GUID_WICPixelFormat16bppBGR565) {
        bool six = f == GUID_WICPixelFormat16bppBGR565;
        for (uint32_t x = 0; x < width; ++x, d += 4) {
            uint32_t v = s[2 * x] | (s[2 * x + 1] << 8);
            // Each field is widened by repeating its top bits below it, so that full scale reaches
            // 255: 31 gives 248 | 7 = 255, where a plain shift would stop at 248.
            uint32_t b = v & 0x1F, g, r;
            if (six) {
                g = (v >> 5) & 0x3F, r = (v >> 11) & 0x1F;
                g = (g << 2) | (g >> 4);
            } else {
                g = (v >> 5) & 0x1F, r = (v >> 10) & 0x1F;
                g = (g << 3) | (g >> 2);
            }
            put(d, (b << 3) | (b >> 2), g, (r << 3) | (r >> 2), 255, dst);
        }
    } else if (f == GUID_WICPixelFormat24bppBGR) {
        for (uint32_t x = 0; x < width; ++x, d += 4, s += 3)
            put(d, s[0], s[1], s[2], 255, dst);
    } else if (f == GUID_WICPixelFormat24bppRGB) {
        for (uint32_t x = 0; x < width; ++x, d += 4, s += 3)
            put(d, s[2], s[1], s[0], 255, dst);
    } else if (f == GUID_WICPixelFormat32bppBGR) {
        for (uint32_t x = 0; x < width; ++x, d += 4, s += 4)
            put(d, s[0], s[1], s[2], 255, dst);
    } else if (f == GUID_WICPixelFormat32bppBGRA) {
        for (uint32_t x = 0; x < width; ++x, d += 4, s += 4)
            put(d, s[0], s[1], s[2], dst == Dst::BGR ? 255 : s[3], dst);
    } else if (f == GUID_WICPixelFormat32bppPBGRA) {
        // The source already carries its alpha in the colours, so equal layouts are copied as they
        // are and the others are divided back first.
        if (dst == Dst::PBGRA)
            std::memcpy(d, s, static_cast<size_t>(width) * 4);
        else if (dst == Dst::BGRA)
            unpremultiplyRow(s, d, width);
        else if (dst == Dst::RGBA) {
            unpremultiplyRow(s, d, width);
            swapRedBlueRow(d, width);
        } else {
            // Alpha is overwritten only after the division; fully transparent pixels become opaque
            // black.
            unpremultiplyRow(s, d, width);
            for (uint32_t x = 0; x < width; ++x)
                d[4 * x + 3] = 255;
        }
    } else if (f == GUID_WICPixelFormat32bppRGBA) {
        for (uint32_t x = 0; x < width; ++x, d += 4, s += 4)
            put(d, s[2], s[1], s[0], dst == Dst::BGR ? 255 : s[3], dst);
    } else if (f == GUID_WICPixelFormat32bppCMYK) {
        // Plain (not inverted) ink amounts: 0 is no ink.
        for (uint32_t x = 0; x < width; ++x, d += 4, s += 4) {
            // Black scales what the other inks leave: cyan 55 with black 127 gives red 200 * 128 /
            // 255 = 100.
            uint32_t k = 255 - s[3];
            put(d, mul255(255 - s[2], k), mul255(255 - s[1], k), mul255(255 - s[0], k), 255, dst);
        }
    } else if (f == GUID_WICPixelFormat48bppRGB) {
        // Samples are little-endian, so the odd offsets hold the high bytes; the low bytes are
        // dropped.
        for (uint32_t x = 0; x < width; ++x, d += 4, s += 6)
            put(d, s[5], s[3], s[1], 255, dst);
    } else if (f == GUID_WICPixelFormat64bppRGBA) {
        for (uint32_t x = 0; x < width; ++x, d += 4, s += 8)
            put(d, s[5], s[3], s[1], dst == Dst::BGR ? 255 : s[7], dst);
    } else {
        return false;
    }
    return true;
}

// Works in place with the same rounding as put; alpha itself stays, and alpha 0 clears the
// colours.
void premultiplyRow(uint8_t* p, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, p += 4) {
        uint32_t a = p[3];
        if (a == 255)
            continue;
        p[0] = mul255(p[0], a);
        p[1] = mul255(p[1], a);
        p[2] = mul255(p[2], a);
    }
}

void unpremultiplyRow(const uint8_t* s, uint8_t* d, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, s += 4, d += 4) {
        uint32_t a = s[3];
        if (a == 255) {
            std::memcpy(d, s, 4);
        } else if (a == 0) {
            // No colour can be recovered at alpha 0, and the division below would be by zero.
            d[0] = d[1] = d[2] = d[3] = 0;
        } else {
            for (int c = 0; c < 3; ++c) {
                // Adding a / 2 rounds to nearest: 100 at alpha 128 gives 25564 / 128 = 199. A
                // colour larger than its alpha would pass 255, hence the clamp.
                uint32_t v = (s[c] * 255u + a / 2) / a;
                d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
            d[3] = static_cast<uint8_t>(a);
        }
    }
}

// Its own inverse, so it serves both BGRA to RGBA and back.
void swapRedBlueRow(uint8_t* p, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, p += 4) {
        uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

} // namespace wic
