// libFuzzer target: the banded decode of JPEG files without restart markers, taken from the
// first pixel on (the test-only threshold), on 3 to 6 threads and at a DCT scale the last
// byte picks. Hostile data must be refused, never crash or read outside its buffers; and
// what the bands do take is checked against one quiet libjpeg-turbo decode of the same
// bytes, byte for byte, and the row starts found in pieces against those of one walk.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/wic/codec_support.h"
#include "platform/wic/jpeg_entropy.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t(1) << 22;

struct QuietError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool warned;
};

void quietExit(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<QuietError*>(c->err)->jump, 1);
}

void quietMessage(j_common_ptr c, int level)
{
    if (level < 0)
        reinterpret_cast<QuietError*>(c->err)->warned = true;
}

// One decode at scale num/8 into rows `stride` apart; false on any error or warning.
bool reference(const uint8_t* data, size_t size, unsigned num, uint8_t* out, size_t stride, size_t rows)
{
    jpeg_decompress_struct c;
    QuietError err{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = quietExit;
    err.pub.emit_message = quietMessage;
    jpeg_create_decompress(&c);
    bool ok = false;
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
        jpeg_read_header(&c, TRUE);
        c.out_color_space = JCS_EXT_BGRX;
        c.scale_num = num;
        c.scale_denom = 8;
        jpeg_start_decompress(&c);
        if (c.output_height == rows && size_t(c.output_width) * 4 <= stride) {
            while (c.output_scanline < c.output_height && !err.warned) {
                JSAMPROW row = out + size_t(c.output_scanline) * stride;
                jpeg_read_scanlines(&c, &row, 1);
            }
            jpeg_finish_decompress(&c);
            ok = !err.warned;
        }
    }
    jpeg_destroy_decompress(&c);
    return ok;
}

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
    std::vector<uint8_t> ours(stride * h), peer(stride * h);
    if (!wic::decodeJpegScanBands(data, size, JCS_EXT_BGRX, num, uint32_t(stride), ours.data(), threads))
        return 0;
    if (!reference(data, size, num, peer.data(), stride, h) || ours != peer)
        std::abort();
    return 0;
}
