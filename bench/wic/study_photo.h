// A photo-like 4000 x 3000 test picture encoded by libjpeg-turbo without restart markers,
// for the JPEG entropy-decoding studies.
#pragma once

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <jpeglib.h>
#include <random>
#include <vector>

namespace benchstudy {

inline std::vector<uint8_t> photoJpeg(int w, int h, int quality)
{
    QImage img(w, h, QImage::Format_RGB888);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const int n = int(rng() & 15);
            p[0] = uint8_t((x * 255 / w + n) & 0xFF);
            p[1] = uint8_t((y * 255 / h + n) & 0xFF);
            p[2] = uint8_t(((x + y) / 16 + n) & 0xFF);
        }
    }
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
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = img.scanLine(int(c.next_scanline));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
}

} // namespace benchstudy
