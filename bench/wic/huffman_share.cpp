// A study for JPEG files without restart markers: how much of a single-threaded decode is
// the Huffman (entropy) decoding that no thread split can share without restart markers, and
// so how far any parallel decode could get. libjpeg-turbo's own pieces time the two parts:
// jpeg_read_coefficients runs the entropy decoder alone (into coefficient arrays), a full
// decode to BGRA runs everything. Amdahl's bound with the entropy decoding kept on one
// thread is total / entropy; speculative parallel entropy decoding would have to beat that.
// Ours and the peer are not compared here: both sides are libjpeg-turbo.
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <jpeglib.h>
#include <random>
#include <vector>

#include "bench/common/ratio_reporter.h"

namespace {

std::vector<uint8_t> photoJpeg(int w, int h, int quality)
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

void entropyOnly(const std::vector<uint8_t>& jpg)
{
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jpg.data(), (unsigned long)jpg.size());
    jpeg_read_header(&c, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&c);
    (void)coefficients;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
}

std::vector<uint8_t> gOut;

void fullDecode(const std::vector<uint8_t>& jpg)
{
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, jpg.data(), (unsigned long)jpg.size());
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    gOut.resize(size_t(c.output_width) * c.output_height * 4);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = &gOut[size_t(c.output_scanline) * c.output_width * 4];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int quality : {75, 90, 97}) {
        const std::vector<uint8_t> jpg = photoJpeg(4000, 3000, quality);
        char label[96];
        std::snprintf(label, sizeof label, "4000x3000 q%d: entropy decoding / full decode", quality);
        const auto c = benchutil::compare(label, benchutil::rounds(9), [&] { entropyOnly(jpg); },
                                          [&] { fullDecode(jpg); }, "share that stays serial");
        if (c.peer.median > 0 && c.ours.median > 0)
            std::printf("%-52s at most %.2fx faster than one thread with the entropy decoding serial\n", "",
                        c.peer.median / c.ours.median);
    }
    return 0;
}
