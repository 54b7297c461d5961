// The JPEG limits (jpeg_limits.h, jpeg_limits_lib.h) on libjpeg-turbo.
#include "platform/wic/jpeg_limits.h"
#include "platform/wic/jpeg_jump.h"
#include "platform/wic/jpeg_limits_lib.h"

#include <cstdio>
#include <cstring>

#include "platform/system/limits.h"
#include "platform/wic/byte_order.h"
#include "platform/wic/messages.h"

namespace wic {

namespace {

// Keeps the reason and leaves through the decompression's error jump. The jump skips
// destructors, so no object that owns memory may be alive in the frames it leaves: the
// reason is a plain string.
[[noreturn]] void refuse(j_decompress_ptr c, const char* text)
{
    JpegLimitGuard* g = reinterpret_cast<JpegLimitGuard*>(c->progress);
    g->refused = true;
    if (g->report)
        reportMessage("libjpeg", text);
    longjmp(*g->jump, 1);
}

void onProgress(j_common_ptr common)
{
    if (!common->is_decompressor)
        return;
    j_decompress_ptr c = reinterpret_cast<j_decompress_ptr>(common);
    if (c->input_scan_number > platformlimits::JpegMaxScans) {
        char text[64];
        std::snprintf(text, sizeof text, "more than %d scans, the scan limit", platformlimits::JpegMaxScans);
        refuse(c, text);
    }
}

uint64_t roundUp(uint64_t v, uint64_t m) { return m ? (v + m - 1) / m * m : v; }

std::string mib(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

} // namespace

void applyJpegLimits(j_decompress_ptr c, JpegLimitGuard* guard, jmp_buf* jump, bool report)
{
    guard->pub.progress_monitor = onProgress;
    guard->jump = jump;
    guard->report = report;
    guard->refused = false;
    c->progress = &guard->pub;
    c->mem->max_memory_to_use = long(platformlimits::JpegMaxMemory);
}

std::string jpegBlocksRefusal(j_decompress_ptr c, size_t dataSize)
{
    // Arithmetic coding can spend less than a bit on a block: no bound from the data then.
    if (c->arith_code)
        return std::string();
    uint64_t blocks = 0;
    for (int i = 0; i < c->num_components; ++i)
        blocks += uint64_t(c->comp_info[i].width_in_blocks) * c->comp_info[i].height_in_blocks;
    if (blocks <= uint64_t(dataSize) * 8)
        return std::string();
    return "the " + std::to_string(c->image_width) + "x" + std::to_string(c->image_height) + " frame claims " +
           std::to_string(blocks) + " blocks, more than the " + std::to_string(dataSize) + " bytes of the file can carry";
}

std::string jpegMemoryRefusal(j_decompress_ptr c)
{
    // Only files whose scans do not each hold every component keep all coefficients.
    if (!c->progressive_mode && c->comps_in_scan >= c->num_components)
        return std::string();
    uint64_t bytes = 0;
    for (int i = 0; i < c->num_components; ++i) {
        const jpeg_component_info& k = c->comp_info[i];
        bytes += roundUp(k.width_in_blocks, uint64_t(k.h_samp_factor)) * roundUp(k.height_in_blocks, uint64_t(k.v_samp_factor)) *
                 sizeof(JBLOCK);
    }
    if (bytes <= uint64_t(platformlimits::JpegMaxMemory))
        return std::string();
    return "the " + std::to_string(c->image_width) + "x" + std::to_string(c->image_height) + " frame needs " + mib(bytes) +
           " of coefficients, above the working-memory limit of " + mib(uint64_t(platformlimits::JpegMaxMemory));
}

std::string jpegScansRefusal(const uint8_t* data, size_t size)
{
    if (countJpegScans(data, size, platformlimits::JpegMaxScans) <= platformlimits::JpegMaxScans)
        return std::string();
    return "more than " + std::to_string(platformlimits::JpegMaxScans) + " scans, the scan limit";
}

namespace {

// The first limit the frame after its header is over, in the order blocks, memory (with
// `memory`), scans (with `scans`), and its reason in *why; None when it is within them.
JpegLimit frameLimit(j_decompress_ptr c, const uint8_t* data, size_t dataSize, bool memory, bool scans,
                     std::string* why)
{
    if (!(*why = jpegBlocksRefusal(c, dataSize)).empty())
        return JpegLimit::Blocks;
    if (memory && !(*why = jpegMemoryRefusal(c)).empty())
        return JpegLimit::Memory;
    if (scans && !(*why = jpegScansRefusal(data, dataSize)).empty())
        return JpegLimit::Scans;
    return JpegLimit::None;
}

// The reason a frame is over a limit into out; false when it is within them. Its strings
// are gone when it returns, before anything jumps.
bool frameRefusal(j_decompress_ptr c, const uint8_t* data, size_t dataSize, bool memory, char* out, size_t outSize)
{
    // Counting the scans costs a pass over the bytes, decoding nothing; the progress monitor
    // stops a decode that meets more all the same.
    const bool scans = c->progressive_mode || c->comps_in_scan < c->num_components;
    std::string why;
    if (frameLimit(c, data, dataSize, memory, scans, &why) == JpegLimit::None)
        return false;
    std::snprintf(out, outSize, "%s", why.c_str());
    return true;
}

} // namespace

void checkJpegFrame(j_decompress_ptr c, JpegLimitGuard*, const uint8_t* data, size_t dataSize, bool memory)
{
    char text[256];
    if (frameRefusal(c, data, dataSize, memory, text, sizeof text))
        refuse(c, text);
}

int countJpegScans(const uint8_t* d, size_t n, int stopAbove)
{
    int scans = 0;
    size_t i = 2; // after the start-of-image marker
    while (i + 1 < n && scans <= stopAbove) {
        if (d[i] != 0xFF) {
            ++i; // libjpeg skips stray bytes before a marker
            continue;
        }
        const uint8_t m = d[i + 1];
        if (m == 0xFF) {
            ++i; // fill byte
            continue;
        }
        if (m == 0xD9)
            break;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8) || m == 0x00) {
            i += 2; // markers without a length
            continue;
        }
        if (i + 3 >= n)
            break;
        const size_t segment = be16(d + i + 2);
        if (segment < 2)
            break;
        i += 2 + segment;
        if (m != 0xDA)
            continue;
        ++scans;
        // The entropy-coded data runs up to the next marker that is not a stuffed byte or a
        // restart marker.
        while (i + 1 < n) {
            const uint8_t* p = static_cast<const uint8_t*>(std::memchr(d + i, 0xFF, n - i - 1));
            if (!p) {
                i = n;
                break;
            }
            i = size_t(p - d);
            const uint8_t next = d[i + 1];
            if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
                i += next == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return scans;
}

JpegLimitCheck checkJpegLimits(const uint8_t* data, size_t size)
{
    JpegLimitCheck out;
    jpeg_decompress_struct c;
    JpegJumpError err;
    c.err = jumpingJpegErrors(&err);
    jpeg_create_decompress(&c);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        out.refused = JpegLimit::Header;
        out.reason = "libjpeg cannot read its header";
        return out;
    }
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    out.width = c.image_width;
    out.height = c.image_height;
    // The reader this answers for gets no progress monitor: the scans are always counted.
    out.refused = frameLimit(&c, data, size, true, true, &out.reason);
    jpeg_destroy_decompress(&c);
    return out;
}

} // namespace wic
