// The byte searches of byte_scan.h, written once with Highway and compiled for each
// instruction set it knows; the best one the processor has is picked at the first call.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/wic/byte_scan.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace wic {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

size_t FindBytePair(const uint8_t* data, size_t size, uint8_t first, uint8_t second)
{
    const hn::ScalableTag<uint8_t> d;
    const size_t lanes = hn::Lanes(d);
    const auto a = hn::Set(d, first);
    const auto b = hn::Set(d, second);
    size_t i = 0;
    // Each step compares the bytes at i .. i + lanes - 1 and the ones after them, so it
    // needs lanes + 1 bytes.
    for (; i + lanes + 1 <= size; i += lanes) {
        const auto hit = hn::And(hn::Eq(hn::LoadU(d, data + i), a), hn::Eq(hn::LoadU(d, data + i + 1), b));
        const intptr_t k = hn::FindFirstTrue(d, hit);
        if (k >= 0)
            return i + size_t(k);
    }
    for (; i + 1 < size; ++i)
        if (data[i] == first && data[i + 1] == second)
            return i;
    return size;
}

} // namespace HWY_NAMESPACE
} // namespace wic
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "platform/wic/byte_scan.h"

namespace wic {

HWY_EXPORT(FindBytePair);

size_t findBytePair(const uint8_t* data, size_t size, uint8_t first, uint8_t second)
{
    return HWY_DYNAMIC_DISPATCH(FindBytePair)(data, size, first, second);
}

} // namespace wic
#endif
