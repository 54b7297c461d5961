// libjpeg-turbo's encode of 8-bit rows to a JPEG in memory, for tests and benchmarks that
// need JPEG files with chosen quality, sampling, restart, colour space, progression, density
// and marker segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <string>
#include <utility>
#include <vector>

namespace testenv {

struct JpegSettings {
    int quality = 90;
    int hSamp = 0, vSamp = 0; // luma sampling factors; 0 keeps libjpeg's default (4:2:0)
    int restartRows = 0;      // restart_in_rows
    int restartMcus = 0;      // restart_interval
    // What the file stores: YCbCr or RGB from RGB rows, or grey from rows of one byte a pixel.
    J_COLOR_SPACE space = JCS_YCbCr;
    bool progressive = false;
    bool optimize = false;   // Huffman tables fitted to the picture (libjpeg's optimize_coding)
    bool arithmetic = false; // arithmetic coding in place of Huffman codes
    int densityUnit = 0, xDensity = 1, yDensity = 1; // the JFIF density (libjpeg's defaults)
    // Marker segments written after the headers, in order: (marker code, payload).
    std::vector<std::pair<int, std::string>> markers;
};

// The rows come from row(y, out), which fills row y: w RGB triples, or w grey bytes when
// the settings store grey. Rows are streamed, so no whole picture need be in memory.
inline std::vector<uint8_t> encodeJpegRows(int w, int h, const JpegSettings& s,
                                           const std::function<void(int, uint8_t*)>& row)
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
    const bool grey = s.space == JCS_GRAYSCALE;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    if (s.space != JCS_YCbCr)
        jpeg_set_colorspace(&c, s.space);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (c.num_components == 3 && s.hSamp > 0)
        c.comp_info[0].h_samp_factor = s.hSamp;
    if (c.num_components == 3 && s.vSamp > 0)
        c.comp_info[0].v_samp_factor = s.vSamp;
    c.restart_in_rows = s.restartRows;
    c.restart_interval = JDIMENSION(s.restartMcus);
    if (s.progressive)
        jpeg_simple_progression(&c);
    c.optimize_coding = s.optimize ? TRUE : FALSE;
    c.arith_code = s.arithmetic ? TRUE : FALSE;
    c.write_JFIF_header = s.space != JCS_RGB; // a JFIF header would say YCbCr
    c.density_unit = UINT8(s.densityUnit);
    c.X_density = UINT16(s.xDensity);
    c.Y_density = UINT16(s.yDensity);
    jpeg_start_compress(&c, TRUE);
    for (const auto& m : s.markers)
        jpeg_write_marker(&c, m.first, reinterpret_cast<const JOCTET*>(m.second.data()), unsigned(m.second.size()));
    std::vector<uint8_t> line(size_t(w) * size_t(c.input_components));
    while (c.next_scanline < c.image_height) {
        row(int(c.next_scanline), line.data());
        JSAMPROW r = line.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
}

// rows: h rows of w RGB triples, `stride` bytes apart.
inline std::vector<uint8_t> encodeJpeg(const uint8_t* rows, size_t stride, int w, int h, const JpegSettings& s)
{
    return encodeJpegRows(w, h, s, [&](int y, uint8_t* out) {
        std::memcpy(out, rows + size_t(y) * stride, size_t(w) * 3);
    });
}

} // namespace testenv
