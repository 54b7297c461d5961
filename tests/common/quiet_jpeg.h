// One libjpeg-turbo decode of a JPEG in memory, with nothing of imgkit's own set-up: the peer
// that the banded decodes are held against (tests and the band fuzzer). Header-only, so the
// fuzz tree can use it without the test libraries.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace testenv {

namespace quietjpeg {

struct Error {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool warned;
};

inline void exitJump(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1);
}

inline void noteWarning(j_common_ptr c, int level)
{
    if (level < 0)
        reinterpret_cast<Error*>(c->err)->warned = true;
}

} // namespace quietjpeg

// The whole picture at scale num/8 in `space` (a 4-byte libjpeg colour space), rows of
// width * 4 bytes, read to the end of the file; false (and `out` empty) when libjpeg fails or
// warns anywhere.
inline bool quietJpegDecode(const uint8_t* data, size_t size, J_COLOR_SPACE space, unsigned num,
                            std::vector<uint8_t>* out, uint32_t* w, uint32_t* h)
{
    jpeg_decompress_struct c;
    quietjpeg::Error err{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = quietjpeg::exitJump;
    err.pub.emit_message = quietjpeg::noteWarning;
    jpeg_create_decompress(&c);
    // Filled through a pointer: a local changed between setjmp and longjmp is indeterminate.
    std::vector<uint8_t>* pixels = new std::vector<uint8_t>;
    bool ok = false;
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
        jpeg_read_header(&c, TRUE);
        c.out_color_space = space;
        c.scale_num = num;
        c.scale_denom = 8;
        jpeg_start_decompress(&c);
        *w = c.output_width;
        *h = c.output_height;
        pixels->resize(size_t(*w) * *h * 4);
        while (c.output_scanline < c.output_height && !err.warned) {
            JSAMPROW row = pixels->data() + size_t(c.output_scanline) * *w * 4;
            jpeg_read_scanlines(&c, &row, 1);
        }
        if (!err.warned)
            jpeg_finish_decompress(&c);
        ok = !err.warned;
    }
    out->clear();
    if (ok)
        out->swap(*pixels);
    delete pixels;
    jpeg_destroy_decompress(&c);
    return ok;
}

} // namespace testenv
