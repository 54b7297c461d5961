// libFuzzer target: the banded decode of JPEG files without restart markers, taken from the
// first pixel on (the test-only threshold), on 3 to 6 threads and at a DCT scale the last
// byte picks. Hostile data must be refused, never crash or read outside its buffers; and
// what the bands do take is checked against one quiet libjpeg-turbo decode of the same
// bytes, byte for byte, and the row starts found in pieces against those of one walk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/wic/codec_support.h"
#include "platform/wic/jpeg_entropy.h"
#include "tests/common/quiet_jpeg.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t(1) << 22;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wic::setBandDecodeMinPixels(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace wic::jpegscan;
    if (size < 4)
        return 0;
    const uint8_t pick = data[size - 1];
    const unsigned threads = 3 + pick % 4;
    const unsigned num = pick & 0x80 ? 1 + (pick >> 3) % 8 : 8;
    Scan scan;
    if (!parseScan(data, size, &scan) || uint64_t(scan.width) * scan.height > kMaxPixels)
        return 0;
    Unstuffed unstuffed;
    std::vector<McuStart> pieces, walk;
    if (unstuff(data, scan, threads, &unstuffed) && findRowStarts(scan, unstuffed, threads, &pieces)) {
        if (!findRowStarts(scan, unstuffed, 1, &walk) || walk.size() != pieces.size())
            std::abort();
        for (size_t r = 0; r < walk.size(); ++r)
            if (walk[r].bit != pieces[r].bit || std::memcmp(walk[r].dc, pieces[r].dc, sizeof walk[r].dc) != 0)
                std::abort();
    }
    const uint32_t w = (scan.width * num + 7) / 8, h = (scan.height * num + 7) / 8;
    const size_t stride = size_t(w) * 4;
    std::vector<uint8_t> ours(stride * h), peer;
    if (!wic::decodeJpegScanBands(data, size, JCS_EXT_BGRX, num, uint32_t(stride), ours.data(), threads))
        return 0;
    uint32_t peerW = 0, peerH = 0;
    if (!testenv::quietJpegDecode(data, size, JCS_EXT_BGRX, num, &peer, &peerW, &peerH) || peerW != w || peerH != h ||
        ours != peer)
        std::abort();
    return 0;
}
