// A whole decode of a colour JPEG at a DCT scale of num/8 straight into 32-bit BGRX rows
// (the X byte 0xFF), on libjpeg-turbo's default decode settings (the accurate integer IDCT,
// fancy upsampling), together with what a picture reader keeps of the file's markers: its
// comments, the pieces of its ICC profile and its JFIF density. For the backend that shows
// huge JPEGs at screen size.
//
// Only files the decode certainly handles like any other libjpeg-turbo reader are taken:
// three-component YCbCr, read without a single warning or error. Anything else (grey, CMYK,
// RGB, a damaged or truncated file) answers false and is left to the caller's ordinary path,
// so damaged files keep their usual result and messages; nothing is reported from here.
//
// A picture of at least 1 MP without restart markers decodes in bands on several threads
// (jpeg_scan_bands.cpp), identical to the one decode; otherwise, while the rows are decoded,
// a worker of the pool faults the input bytes and the output rows
// into the process's page tables ahead of the decoder (MADV_POPULATE_READ/WRITE where the
// kernel has them; nothing otherwise), so the decoding thread does not stop for page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wic {

// What a picture reader keeps of a JPEG's markers besides the pixels.
struct JpegMarkers {
    // Comment (COM) segments in file order, as stored.
    std::vector<std::string> comments;
    // The payloads of the APP2 segments that start with "ICC_PROFILE\0" and are longer than
    // 146 bytes, each without its 14-byte header, joined in file order.
    std::string iccProfile;
    // The JFIF density after the decode: unit 0 (aspect ratio only), 1 (per inch), 2 (per cm).
    int densityUnit = 0;
    unsigned xDensity = 1, yDensity = 1;
};

class ScaledJpeg {
public:
    // data stays valid while this object lives.
    ScaledJpeg(const uint8_t* data, size_t size);
    ~ScaledJpeg();
    ScaledJpeg(const ScaledJpeg&) = delete;
    ScaledJpeg& operator=(const ScaledJpeg&) = delete;

    // Reads the header (saving the markers above); false unless it reads cleanly and the
    // file is a three-component YCbCr JPEG.
    bool readHeader();
    // The full picture's size, after readHeader.
    uint32_t imageWidth() const;
    uint32_t imageHeight() const;
    // Sets the scale num/8 (1..8) and answers the output size; false when out of range.
    bool setScale(unsigned num, uint32_t* width, uint32_t* height);
    // Decodes every row into rows `stride` bytes apart (at least width * 4); false on any
    // warning or error. Call once, after setScale.
    bool decode(uint8_t* rows, size_t stride);
    // Valid after readHeader; the density after decode.
    const JpegMarkers& markers() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace wic
