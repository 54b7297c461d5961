// Row kernels of the imaging layer that run on every pixel of a big picture, written once
// with Highway and compiled for each instruction set it knows; the best one the processor
// has is picked at the first call.
//   rgbaToBgraRow: RGBA (as libspng writes it) to BGRA in place, optionally premultiplied
//   with the same rounding as premultiplyRow (c * a / 255, rounded), so both give equal bytes.
//   turn32Band: one band of a right-angle turn of a 32-bit picture, 4 x 4 blocks turned in
//   registers, the blocks walked in cache-sized tiles.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/wic/pixel_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace wic {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// round(c * a / 255) for 16-bit lanes holding 8-bit values.
template <class D16, class V16>
HWY_INLINE V16 mul255(D16 d16, V16 c, V16 a)
{
    const V16 t = hn::Add(hn::Mul(c, a), hn::Set(d16, 128));
    return hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)));
}

void RgbaToBgraRow(uint8_t* p, uint32_t width, bool premultiply)
{
    const hn::ScalableTag<uint16_t> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const size_t n = hn::Lanes(d16);
    size_t x = 0;
    for (; x + n <= width; x += n) {
        uint8_t* q = p + 4 * x;
        hn::Vec<decltype(d8)> r, g, b, a;
        hn::LoadInterleaved4(d8, q, r, g, b, a);
        if (premultiply) {
            // Results are at most 255: the signed demotion (the one every target has) is exact.
            const hn::RebindToSigned<decltype(d16)> di16;
            const auto a16 = hn::PromoteTo(d16, a);
            r = hn::DemoteTo(d8, hn::BitCast(di16, mul255(d16, hn::PromoteTo(d16, r), a16)));
            g = hn::DemoteTo(d8, hn::BitCast(di16, mul255(d16, hn::PromoteTo(d16, g), a16)));
            b = hn::DemoteTo(d8, hn::BitCast(di16, mul255(d16, hn::PromoteTo(d16, b), a16)));
        }
        hn::StoreInterleaved4(b, g, r, a, d8, q);
    }
    for (; x < width; ++x) {
        uint8_t* q = p + 4 * x;
        uint32_t r = q[0], g = q[1], b = q[2], a = q[3];
        if (premultiply) {
            auto m = [a](uint32_t c) {
                const uint32_t t = c * a + 128;
                return (t + (t >> 8)) >> 8;
            };
            r = m(r), g = m(g), b = m(b);
        }
        q[0] = uint8_t(b), q[1] = uint8_t(g), q[2] = uint8_t(r);
    }
}

#if HWY_TARGET == HWY_SCALAR
// One lane a vector: the turn moves single pixels.
struct Block4 {
    uint32_t v[4];
};
HWY_INLINE Block4 Load4(const uint32_t* p) { return Block4{{p[0], p[1], p[2], p[3]}}; }
HWY_INLINE void Store4(const Block4& b, uint32_t* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = b.v[i];
}
HWY_INLINE Block4 Reverse4(const Block4& b) { return Block4{{b.v[3], b.v[2], b.v[1], b.v[0]}}; }
HWY_INLINE void Transpose4(Block4 a, Block4 b, Block4 c, Block4 e, Block4* r)
{
    for (int j = 0; j < 4; ++j)
        r[j] = Block4{{a.v[j], b.v[j], c.v[j], e.v[j]}};
}
#else
using Block4 = hn::Vec<hn::FixedTag<uint32_t, 4>>;
HWY_INLINE Block4 Load4(const uint32_t* p) { return hn::LoadU(hn::FixedTag<uint32_t, 4>(), p); }
HWY_INLINE void Store4(Block4 b, uint32_t* p) { hn::StoreU(b, hn::FixedTag<uint32_t, 4>(), p); }
HWY_INLINE Block4 Reverse4(Block4 b) { return hn::Reverse(hn::FixedTag<uint32_t, 4>(), b); }

// 4 x 4 pixels: rows a, b, c, d in, columns out (a[j], b[j], c[j], d[j]) in r0..r3.
HWY_INLINE void Transpose4(Block4 a, Block4 b, Block4 c, Block4 e, Block4* r)
{
    const hn::FixedTag<uint32_t, 4> d;
    const hn::Repartition<uint64_t, decltype(d)> d64;
    const auto ab0 = hn::BitCast(d64, hn::InterleaveLower(d, a, b));
    const auto ab1 = hn::BitCast(d64, hn::InterleaveUpper(d, a, b));
    const auto cd0 = hn::BitCast(d64, hn::InterleaveLower(d, c, e));
    const auto cd1 = hn::BitCast(d64, hn::InterleaveUpper(d, c, e));
    r[0] = hn::BitCast(d, hn::InterleaveLower(d64, ab0, cd0));
    r[1] = hn::BitCast(d, hn::InterleaveUpper(d64, ab0, cd0));
    r[2] = hn::BitCast(d, hn::InterleaveLower(d64, ab1, cd1));
    r[3] = hn::BitCast(d, hn::InterleaveUpper(d64, ab1, cd1));
}
#endif

void Turn32Band(const uint32_t* s, ptrdiff_t ss, uint32_t* dst, ptrdiff_t ds, int w, int h, int angle, unsigned band,
                unsigned bands)
{
    if (angle == 180) { // out(x, y) = src(w - 1 - x, h - 1 - y)
        const int y0 = int(int64_t(h) * band / bands), y1 = int(int64_t(h) * (band + 1) / bands);
        for (int y = y0; y < y1; ++y) {
            const uint32_t* row = s + (h - 1 - y) * ss;
            uint32_t* line = dst + y * ds;
            int x = 0;
            for (; x + 4 <= w; x += 4)
                Store4(Reverse4(Load4(row + w - 4 - x)), line + x);
            for (; x < w; ++x)
                line[x] = row[w - 1 - x];
        }
        return;
    }
    // Source blocks of 4 x 4 at (c, r); out(x, y) = src(y, h - 1 - x) for +90,
    // src(w - 1 - y, x) for -90: source columns [c0, c1) are output rows of one band.
    // Per tile, a band of 4 source columns is walked down the tile's rows: the 4 rows
    // written are sequential and the source lines read stay in L1 for the next bands.
    // The last w % 4 columns and h % 4 rows are left to the caller.
    constexpr int T = 512;
    const int w4 = w & ~3, h4 = h & ~3;
    const int c0 = int(int64_t(w4 / 4) * band / bands) * 4, c1 = int(int64_t(w4 / 4) * (band + 1) / bands) * 4;
    for (int tc = c0; tc < c1; tc += T) {
        const int ce = tc + T < c1 ? tc + T : c1;
        for (int tr = 0; tr < h4; tr += T) {
            const int re = tr + T < h4 ? tr + T : h4;
            for (int c = tc; c < ce; c += 4) {
                for (int r = tr; r < re; r += 4) {
                    const uint32_t* p = s + r * ss + c;
                    Block4 t[4];
                    if (angle == 90) {
                        Transpose4(Load4(p + 3 * ss), Load4(p + 2 * ss), Load4(p + ss), Load4(p), t);
                        for (int j = 0; j < 4; ++j)
                            Store4(t[j], dst + (c + j) * ds + (h - 4 - r));
                    } else {
                        Transpose4(Load4(p), Load4(p + ss), Load4(p + 2 * ss), Load4(p + 3 * ss), t);
                        for (int j = 0; j < 4; ++j)
                            Store4(t[j], dst + (w - 1 - c - j) * ds + r);
                    }
                }
            }
        }
    }
}

} // namespace HWY_NAMESPACE
} // namespace wic
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "platform/wic/codec_support.h"

namespace wic {

HWY_EXPORT(RgbaToBgraRow);

void rgbaToBgraRow(uint8_t* rgba, uint32_t width, bool premultiply)
{
    HWY_DYNAMIC_DISPATCH(RgbaToBgraRow)(rgba, width, premultiply);
}

HWY_EXPORT(Turn32Band);

void turn32Band(const uint32_t* src, ptrdiff_t srcStride, uint32_t* dst, ptrdiff_t dstStride, int width, int height,
                int angle, unsigned band, unsigned bands)
{
    HWY_DYNAMIC_DISPATCH(Turn32Band)(src, srcStride, dst, dstStride, width, height, angle, band, bands);
}

} // namespace wic
#endif
