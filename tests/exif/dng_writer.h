// A small writer of decodable DNG files for the RAW tests and benchmarks: one uncompressed
// 16-bit RGGB Bayer strip, camera and exposure tags in IFD0 and the Exif IFD. The left half
// of the sensor is bright and the right half dark, so a test can tell whether the picture
// was turned.
#pragma once

#include <string>

#include "tests/exif/tiff_writer.h"

namespace dngw {

struct Options {
    int width = 64, height = 48;
    int orientation = 6;
    std::string make = "Testmaker", model = "Testcam 1", lens = "Test 24-70mm";
    std::string dateTime = "2021:03:04 05:06:07";
};

inline std::string dng(const Options& o)
{
    using tiffw::Writer;
    const uint32_t w = uint32_t(o.width), h = uint32_t(o.height);
    auto build = [&](uint32_t stripOffset) {
        Writer t(true);
        t.ifd0 = {
            t.longs(254, {0}),
            t.longs(256, {w}),
            t.longs(257, {h}),
            t.shorts(258, {16}),
            t.shorts(259, {1}),
            t.shorts(262, {32803}),
            t.ascii(271, o.make),
            t.ascii(272, o.model),
            t.longs(273, {stripOffset}),
            t.shorts(274, {uint16_t(o.orientation)}),
            t.shorts(277, {1}),
            t.longs(278, {h}),
            t.longs(279, {w * h * 2}),
            t.shorts(284, {1}),
            t.ascii(306, o.dateTime),
            t.shorts(33421, {2, 2}),
            Writer::raw(33422, tiffw::BYTE, 4, std::string("\0\1\1\2", 4)),
            Writer::raw(50706, tiffw::BYTE, 4, std::string("\1\4\0\0", 4)),
            t.ascii(50708, o.make + " " + o.model),
            t.longs(50717, {65535}),
            t.rationals(50721, {{10000, 10000}, {0, 10000}, {0, 10000},
                                {0, 10000}, {10000, 10000}, {0, 10000},
                                {0, 10000}, {0, 10000}, {10000, 10000}}, tiffw::SRATIONAL),
            t.rationals(50728, {{1, 1}, {1, 1}, {1, 1}}),
            t.shorts(50778, {21}),
        };
        t.exif = {
            t.rationals(33434, {{1, 125}}),
            t.rationals(33437, {{40, 10}}),
            t.shorts(34850, {3}),
            t.shorts(34855, {400}),
            t.ascii(36867, o.dateTime),
            t.rationals(37380, {{-2, 3}}, tiffw::SRATIONAL),
            t.rationals(37381, {{297, 100}}),
            t.shorts(37383, {2}),
            t.shorts(37384, {4}),
            t.shorts(37385, {9}),
            t.rationals(37386, {{350, 10}}),
            t.shorts(41987, {1}),
            t.ascii(42036, o.lens),
        };
        return t.segment().substr(6);   // a TIFF file: TIFF offsets are file offsets
    };
    std::string head = build(0);
    head = build(uint32_t(head.size()));
    std::string pixels;
    pixels.reserve(size_t(w) * h * 2);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t v = x < w / 2 ? 50000 : 3000;
            pixels.push_back(char(v & 0xFF));
            pixels.push_back(char(v >> 8));
        }
    return head + pixels;
}

} // namespace dngw
