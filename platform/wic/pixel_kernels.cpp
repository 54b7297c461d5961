// Row kernels of the imaging layer that run on every pixel of a big picture, written once
// with Highway and compiled for each instruction set it knows; the best one the processor
// has is picked at the first call.
//   rgbaToBgraRow: RGBA (as libspng writes it) to BGRA in place, optionally premultiplied
//   with the same rounding as premultiplyRow (c * a / 255, rounded), so both give equal bytes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/wic/pixel_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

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

} // namespace wic
#endif
