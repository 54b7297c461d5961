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

#include <algorithm>
#include <vector>

#include "platform/system/environment.h"
#include "platform/system/workers.h"

namespace wic {

HWY_EXPORT(FindBytePair);

namespace {

// The pair searched for among the positions from .. to - 1 (the byte after the last one
// may lie at to); size when there is none there.
size_t findInRange(const uint8_t* data, size_t size, size_t from, size_t to, uint8_t first, uint8_t second)
{
    const size_t bytes = std::min(to + 1, size) - from;
    const size_t k = HWY_DYNAMIC_DISPATCH(FindBytePair)(data + from, bytes, first, second);
    return k < bytes ? from + k : size;
}

// The front is searched on the calling thread first: the answer is usually there (a JPEG's
// APP1 follows its start marker), and a small file is not worth a thread.
constexpr size_t kFrontBytes = size_t(1) << 20;
// Below this much behind the front, one thread searches the rest.
constexpr size_t kBytesPerThread = size_t(4) << 20;

} // namespace

size_t findBytePair(const uint8_t* data, size_t size, uint8_t first, uint8_t second)
{
    if (size < 2)
        return size;
    const size_t front = std::min(size, kFrontBytes);
    const size_t hit = findInRange(data, size, 0, front, first, second);
    if (hit < size || front >= size)
        return hit;
    // A large file without the pair near its front (a JPEG without EXIF: the search runs to
    // its end) is searched in pieces on several threads, which also take its page faults;
    // the answer is the first piece's hit.
    const size_t rest = size - front;
    const size_t threads = std::min<size_t>({sys::usableCores(), 8, rest / kBytesPerThread});
    if (threads < 2)
        return findInRange(data, size, front, size, first, second);
    const size_t piece = (rest + threads - 1) / threads;
    std::vector<size_t> hits(threads, size);
    auto search = [&](size_t t) {
        const size_t from = front + t * piece;
        hits[t] = findInRange(data, size, from, std::min(size, from + piece), first, second);
    };
    sys::parallelFor(unsigned(threads), search);
    return *std::min_element(hits.begin(), hits.end());
}

} // namespace wic
#endif
