// The fast path of the PNG decoder for the commonest photo layout, 8-bit RGB or RGBA,
// not interlaced, without tRNS, asked for whole in 32-bit BGRA: the IDAT chunks are inflated
// by ISA-L's streaming inflater straight from the file's bytes, chunk by chunk (each CRC
// checked first, the Adler-32 at the end), one row at a time into a buffer of two rows; each
// row is unfiltered against the one above (SIMD for 4 bytes per pixel) and turned to BGRA
// into the caller's row while it is in cache. Nothing of the size of the picture is held
// beside the caller's buffer: neither the compressed stream nor the filtered rows. Anything
// else, and any failure, answers false: the caller's libspng and libpng decodes then decide.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/wic/png_whole.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace wic {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Unfilters one row of 4-byte pixels in place; prev is the unfiltered row above (zeros for
// the first row). filter is 1 Sub, 3 Average or 4 Paeth (Up and None need no pixel order).
void Unfilter4(uint8_t filter, uint8_t* cur, const uint8_t* prev, size_t pixels)
{
    const hn::CappedTag<int16_t, 4> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const hn::RebindToSigned<decltype(d)> di;
    auto a = hn::Zero(d), c = hn::Zero(d);
    const auto mask = hn::Set(d, 0xFF);
    for (size_t x = 0; x < pixels; ++x) {
        uint8_t* p = cur + 4 * x;
        const auto raw = hn::PromoteTo(d, hn::LoadU(d8, p));
        const auto b = hn::PromoteTo(d, hn::LoadU(d8, prev + 4 * x));
        hn::Vec<decltype(d)> pred;
        if (filter == 1) {
            pred = a;
        } else if (filter == 3) {
            pred = hn::ShiftRight<1>(hn::Add(a, b));
        } else {
            const auto pa = hn::Abs(hn::Sub(b, c));
            const auto pb = hn::Abs(hn::Sub(a, c));
            const auto pc = hn::Abs(hn::Sub(hn::Add(a, b), hn::Add(c, c)));
            // a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
            pred = hn::IfThenElse(hn::Or(hn::Gt(pa, pb), hn::Gt(pa, pc)), hn::IfThenElse(hn::Gt(pb, pc), c, b), a);
        }
        const auto out = hn::And(hn::Add(raw, pred), mask);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, out)), d8, p);
        a = out;
        c = b;
    }
}

// RGB to BGRA with opaque alpha, from src to dst (distinct rows).
void RgbToBgra(const uint8_t* src, uint8_t* dst, size_t pixels)
{
    const hn::ScalableTag<uint8_t> d;
    const size_t n = hn::Lanes(d);
    const auto opaque = hn::Set(d, 0xFF);
    size_t x = 0;
    for (; x + n <= pixels; x += n) {
        hn::Vec<decltype(d)> r, g, b;
        hn::LoadInterleaved3(d, src + 3 * x, r, g, b);
        hn::StoreInterleaved4(b, g, r, opaque, d, dst + 4 * x);
    }
    for (; x < pixels; ++x) {
        dst[4 * x] = src[3 * x + 2];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x];
        dst[4 * x + 3] = 0xFF;
    }
}

} // namespace HWY_NAMESPACE
} // namespace wic
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/wic/codec_support.h"
#include "platform/wic/byte_order.h"

namespace wic {

HWY_EXPORT(Unfilter4);
HWY_EXPORT(RgbToBgra);

namespace {

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Any bytes per pixel; false for an unknown filter type.
bool unfilterRow(uint8_t filter, uint8_t* cur, const uint8_t* prev, size_t rowBytes, size_t bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 2:
        for (size_t i = 0; i < rowBytes; ++i)
            cur[i] = static_cast<uint8_t>(cur[i] + prev[i]);
        return true;
    case 1:
    case 3:
    case 4:
        if (bpp == 4) {
            HWY_DYNAMIC_DISPATCH(Unfilter4)(filter, cur, prev, rowBytes / 4);
            return true;
        }
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            const int pred = filter == 1 ? a : filter == 3 ? (a + b) >> 1 : paeth(a, b, c);
            cur[i] = static_cast<uint8_t>(cur[i] + pred);
        }
        return true;
    default:
        return false;
    }
}

} // namespace

bool decodePngWhole(const uint8_t* data, size_t size, uint32_t width, uint32_t height, int colorType,
                    uint32_t stride, uint8_t* buffer, bool premultiply)
{
    const size_t bpp = colorType == 6 ? 4 : 3;
    if (size < 8 + 25 || width == 0 || height == 0 || width > (SIZE_MAX / 8) / bpp)
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * bpp;

    // Two filtered rows (filter byte first): the one being inflated and the one above it,
    // unfiltered; the row above the first is zeros.
    std::vector<uint8_t> rowsBuf;
    std::unique_ptr<inflate_state> z;
    try {
        rowsBuf.assign(2 * (rowBytes + 1), 0);
        z.reset(new inflate_state);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* cur = rowsBuf.data();
    uint8_t* prev = rowsBuf.data() + rowBytes + 1;
    isal_inflate_init(z.get());
    z->crc_flag = ISAL_ZLIB; // the zlib header is read and the Adler-32 checked

    // The IDAT chunks in file order, each CRC checked before its bytes are inflated.
    size_t pos = 8;
    bool inIdat = false, idatDone = false;
    auto nextChunk = [&]() -> bool {
        while (size - pos >= 12) {
            const uint32_t len = be32(data + pos);
            if (len > 0x7FFFFFFFu || size - pos - 12 < len)
                return false;
            const uint8_t* type = data + pos + 4;
            pos += 12 + len;
            if (std::memcmp(type, "IDAT", 4) == 0) {
                if (idatDone || libdeflate_crc32(0, type, len + 4) != be32(type + 4 + len))
                    return false;
                inIdat = true;
                z->next_in = const_cast<uint8_t*>(type + 4);
                z->avail_in = len;
                return true;
            }
            if (inIdat)
                idatDone = true;
            if (std::memcmp(type, "IEND", 4) == 0)
                return false;
        }
        return false;
    };
    // One step of the inflater; the next chunk is taken only when it could do nothing with
    // what it has (it may still hold decoded bytes when the input is used up). False on
    // broken data and when the chunks end while it needs more.
    auto step = [&]() -> bool {
        const uint32_t in = z->avail_in, out = z->avail_out;
        if (isal_inflate(z.get()) < 0) // the errors are negative
            return false;
        return z->avail_in != in || z->avail_out != out || (z->avail_in == 0 && nextChunk());
    };
    // Fills [out, out + n) from the stream; false when it ends or breaks first.
    auto inflateInto = [&](uint8_t* out, size_t n) -> bool {
        z->next_out = out;
        z->avail_out = static_cast<uint32_t>(n);
        while (z->avail_out > 0)
            if (z->block_state == ISAL_BLOCK_FINISH || !step())
                return false;
        return true;
    };
    if (rowBytes + 1 > 0xFFFFFFFFu)
        return false;

    for (uint32_t y = 0; y < height; ++y) {
        if (!inflateInto(cur, rowBytes + 1) || !unfilterRow(cur[0], cur + 1, prev + 1, rowBytes, bpp))
            return false;
        uint8_t* out = buffer + static_cast<size_t>(y) * stride;
        if (bpp == 4) {
            std::memcpy(out, cur + 1, rowBytes);
            rgbaToBgraRow(out, width, premultiply);
        } else {
            HWY_DYNAMIC_DISPATCH(RgbToBgra)(cur + 1, out, width);
        }
        std::swap(cur, prev);
    }
    // The stream must end, checksum and all, exactly after the last row.
    uint8_t extra;
    z->next_out = &extra;
    z->avail_out = 1;
    while (z->block_state != ISAL_BLOCK_FINISH)
        if (!step() || z->avail_out == 0)
            return false;
    return true;
}

} // namespace wic
#endif
