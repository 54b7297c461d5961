// The frame and container encoder shared by the BMP, PNG, JPEG and TIFF writers: checks the
// call order, answers the pixel format through the format's table, gathers the rows of each
// frame and hands the finished frames to the format's writer at Commit.
#pragma once

#include <memory>
#include <vector>

#include "platform/wic/formats.h"

namespace wic {

// One finished frame, rows in the answered layout, `rowBytes` apart, top row first.
struct EncodedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    Guid format{};
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette; // 0xAARRGGBB
    double dpiX = 96;
    double dpiY = 96;
    float quality = 0.9f;          // "ImageQuality" of the frame's options
    const uint8_t* row(uint32_t y) const { return pixels.data() + y * rowBytes; }
};

// What a format supplies.
struct EncoderFormat {
    const Guid* container;
    bool multiFrame;
    // The layout the writer reads for a requested pixel format.
    Guid (*answer)(const Guid& requested);
    // Writes every frame to the stream.
    HRESULT (*write)(Stream* stream, const std::vector<EncodedFrame>& frames);
};

HRESULT createEncoder(const EncoderFormat& format, BitmapEncoder** encoder);

// Whether a pixel format takes its colours from a palette.
bool isIndexed(const Guid& f);

} // namespace wic

namespace wic {
// The answers of the lossless writers (BMP, PNG, TIFF): 8bppIndexed, 8bppGray (also for
// 8bppAlpha), 24bppBGR (for every 24- and 16-bit request), 32bppBGR, 32bppBGRA and
// 32bppPBGRA as asked; 32bppBGRA for anything else.
Guid answerLossless(const Guid& requested);
// Rows of a frame as 8-bit BGRA with straight alpha (indexed through the palette).
void frameRowToBgra(const EncodedFrame& f, uint32_t y, uint8_t* out);
} // namespace wic
