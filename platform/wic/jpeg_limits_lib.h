// The JPEG limits of jpeg_limits.h applied to a libjpeg decompression of this layer.
// Included by the JPEG sources of this folder only (it needs libjpeg's header).
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace wic {

// Lives as long as the decompression it is applied to.
struct JpegLimitGuard {
    jpeg_progress_mgr pub{};
    // Where a limit exits to: the decompression's own error jump.
    jmp_buf* jump = nullptr;
    // Whether a refusal is kept in the message log (as libjpeg's errors are).
    bool report = true;
    // Set when a limit ended the decode.
    bool refused = false;
};

// Before jpeg_read_header: the scan limit (a progress monitor) and the working-memory limit.
void applyJpegLimits(j_decompress_ptr c, JpegLimitGuard* guard, jmp_buf* jump, bool report = true);
// After jpeg_read_header over data[0 .. dataSize): exits through the guard's jump when the
// frame claims more blocks than the bytes can carry, when a file of several scans has more
// than the scan limit, or, with `memory`, when its coefficients need more than the limit.
void checkJpegFrame(j_decompress_ptr c, JpegLimitGuard* guard, const uint8_t* data, size_t dataSize, bool memory = true);

// The same tests as plain answers (empty when within the limits).
std::string jpegBlocksRefusal(j_decompress_ptr c, size_t dataSize);
std::string jpegMemoryRefusal(j_decompress_ptr c);
std::string jpegScansRefusal(const uint8_t* data, size_t size);

} // namespace wic
