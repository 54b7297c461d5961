// libjpeg-turbo's encode of 8-bit RGB rows to a JPEG in memory, for tests and benchmarks
// that need JPEG files with chosen quality, sampling and restart settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace testenv {

struct JpegSettings {
    int quality = 90;
    int hSamp = 0, vSamp = 0; // luma sampling factors; 0 keeps libjpeg's default (4:2:0)
    int restartRows = 0;      // restart_in_rows
    int restartMcus = 0;      // restart_interval
};

// rows: h rows of w RGB triples, `stride` bytes apart.
inline std::vector<uint8_t> encodeJpeg(const uint8_t* rows, size_t stride, int w, int h, const JpegSettings& s)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (s.hSamp > 0)
        c.comp_info[0].h_samp_factor = s.hSamp;
    if (s.vSamp > 0)
        c.comp_info[0].v_samp_factor = s.vSamp;
    c.restart_in_rows = s.restartRows;
    c.restart_interval = JDIMENSION(s.restartMcus);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + size_t(c.next_scanline) * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
}

} // namespace testenv
