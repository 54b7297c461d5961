// The limits every JPEG decode keeps, whoever decodes: at most JpegMaxScans scans, no more
// 8x8 blocks than the data can carry (a Huffman-coded block takes at least one bit in the
// scan that first codes it), and no more coefficient memory than JpegMaxMemory
// (platform/system/limits.h). checkJpegLimits is for readers outside this layer that cannot
// be given them (Qt's JPEG reader): it reads the header and walks the markers, decoding
// nothing, and a file that passes stays within the limits in any libjpeg decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wic {

enum class JpegLimit {
    None,
    // The frame claims more blocks than the file's bytes can carry.
    Blocks,
    // More scans than the scan limit.
    Scans,
    // Its coefficients would take more than the working-memory limit.
    Memory,
    // libjpeg cannot read the header.
    Header,
};

struct JpegLimitCheck {
    JpegLimit refused = JpegLimit::None;
    // Why, in a few words, when refused is not None.
    std::string reason;
    uint32_t width = 0, height = 0;
};

JpegLimitCheck checkJpegLimits(const uint8_t* data, size_t size);

// Scans of a JPEG as libjpeg meets them: start-of-scan markers before the end-of-image
// marker, the marker segments walked by their lengths and the entropy-coded data skipped
// up to its next marker. Stops counting once above `stopAbove`.
int countJpegScans(const uint8_t* data, size_t size, int stopAbove);

} // namespace wic
