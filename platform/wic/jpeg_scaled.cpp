// The scaled BGRX decode of jpeg_scaled.h on libjpeg-turbo, with a worker of the pool that
// populates the page tables of the input and output ahead of the decoder.
#include "platform/wic/jpeg_scaled.h"
#include "platform/wic/jpeg_jump.h"
#include "platform/wic/jpeg_limits_lib.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/system/workers.h"
#include "platform/system/environment.h"
#include "platform/wic/codec_support.h"

namespace wic {

namespace {

// Errors and warnings alike end the decode: the caller's ordinary path takes the file.
void quietMessage(j_common_ptr c, int level)
{
    if (level < 0)
        jpegJumpExit(c);
}

// Inputs below this size are not worth a thread.
constexpr size_t PopulateMinBytes = size_t(4) << 20;
constexpr size_t PopulateChunk = size_t(1) << 20;

// Faults [p, p + n) into the page tables without touching a byte; false when the kernel
// has no such request.
bool populate(const void* p, size_t n, int advice)
{
    if (n == 0)
        return true;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n + page - 1) & ~(page - 1);
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, advice) == 0)
        return true;
    return errno != EINVAL; // EINVAL: a kernel without the request; others are passing
}

// The input in chunks of 1 MiB, each followed by the same share of the output rows, so that
// both stay ahead of a decoder that reads and writes them front to back.
void populateAhead(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, const std::atomic<bool>& stop)
{
#if defined(MADV_POPULATE_READ) && defined(MADV_POPULATE_WRITE)
    size_t outDone = 0;
    for (size_t at = 0; at < inSize && !stop.load(std::memory_order_relaxed); at += PopulateChunk) {
        const size_t n = std::min(PopulateChunk, inSize - at);
        if (!populate(in + at, n, MADV_POPULATE_READ))
            return;
        const size_t outTo = size_t((unsigned __int128)outSize * (at + n) / inSize);
        if (!populate(out + outDone, outTo - outDone, MADV_POPULATE_WRITE))
            return;
        outDone = outTo;
    }
#else
    (void)in, (void)inSize, (void)out, (void)outSize, (void)stop;
#endif
}

} // namespace

struct ScaledJpeg::State {
    const uint8_t* data;
    size_t size;
    jpeg_decompress_struct cinfo;
    JpegJumpError err;
    JpegLimitGuard limits;
    JpegMarkers markers;
    bool header = false, scaled = false, used = false;

    // Calls f(cinfo) with libjpeg's errors and warnings turned into false. f must not own
    // objects with destructors across library calls (the jump skips them).
    template <class F>
    bool run(F&& f)
    {
        if (setjmp(err.jump))
            return false;
        f(&cinfo);
        return true;
    }
};

ScaledJpeg::ScaledJpeg(const uint8_t* data, size_t size) : s_(new State)
{
    s_->data = data;
    s_->size = size;
    s_->cinfo.err = jumpingJpegErrors(&s_->err, quietMessage);
    jpeg_create_decompress(&s_->cinfo);
}

ScaledJpeg::~ScaledJpeg()
{
    jpeg_destroy_decompress(&s_->cinfo);
}

bool ScaledJpeg::readHeader()
{
    if (s_->header || s_->used || !s_->data || s_->size == 0)
        return false;
    s_->used = true;
    const bool ok = s_->run([&](j_decompress_ptr c) {
        jpeg_mem_src(c, s_->data, static_cast<unsigned long>(s_->size));
        // The limits of every decode; the caller's ordinary path reports a refusal.
        applyJpegLimits(c, &s_->limits, &s_->err.jump, false);
        jpeg_save_markers(c, JPEG_COM, 0xFFFF);
        jpeg_save_markers(c, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(c, TRUE);
        checkJpegFrame(c, &s_->limits, s_->data, s_->size);
    });
    if (!ok || s_->cinfo.num_components != 3 || s_->cinfo.jpeg_color_space != JCS_YCbCr || !s_->cinfo.image_width ||
        !s_->cinfo.image_height)
        return false;
    static const char iccTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    for (jpeg_saved_marker_ptr m = s_->cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_COM)
            s_->markers.comments.emplace_back(reinterpret_cast<const char*>(m->data), m->data_length);
        else if (m->marker == JPEG_APP0 + 2 && m->data_length > 128 + 4 + 14 && std::memcmp(m->data, iccTag, 12) == 0)
            s_->markers.iccProfile.append(reinterpret_cast<const char*>(m->data) + 14, m->data_length - 14);
    }
    s_->header = true;
    return true;
}

uint32_t ScaledJpeg::imageWidth() const
{
    return s_->header ? s_->cinfo.image_width : 0;
}

uint32_t ScaledJpeg::imageHeight() const
{
    return s_->header ? s_->cinfo.image_height : 0;
}

bool ScaledJpeg::setScale(unsigned num, uint32_t* width, uint32_t* height)
{
    if (!s_->header || num < 1 || num > 8 || !width || !height)
        return false;
    const bool ok = s_->run([&](j_decompress_ptr c) {
        c->out_color_space = JCS_EXT_BGRX;
        c->scale_num = num;
        c->scale_denom = 8;
        jpeg_calc_output_dimensions(c);
    });
    if (!ok || s_->cinfo.output_components != 4 || !s_->cinfo.output_width || !s_->cinfo.output_height)
        return false;
    *width = s_->cinfo.output_width;
    *height = s_->cinfo.output_height;
    s_->scaled = true;
    return true;
}

bool ScaledJpeg::decode(uint8_t* rows, size_t stride)
{
    if (!s_->scaled || !rows || stride < size_t(s_->cinfo.output_width) * 4)
        return false;
    s_->scaled = false;
    // A big picture without restart markers decodes in bands on several threads; anything
    // that does not check there takes the one decode below.
    if (stride <= UINT32_MAX
        && decodeJpegScanBands(s_->data, s_->size, JCS_EXT_BGRX, s_->cinfo.scale_num, uint32_t(stride), rows,
                               std::min(6u, sys::usableCores()))) {
        s_->markers.densityUnit = s_->cinfo.density_unit;
        s_->markers.xDensity = s_->cinfo.X_density;
        s_->markers.yDensity = s_->cinfo.Y_density;
        return true;
    }
    const size_t outSize = stride * s_->cinfo.output_height;
    std::atomic<bool> stop{false};
    // A worker faults the pages in ahead of the decoder; when none is free before the decode
    // ends, the task is run by wait() below, sees stop and does nothing.
    sys::TaskGroup helper;
    if (s_->size >= PopulateMinBytes && sys::workerLimit() > 0)
        helper.run([this, rows, outSize, &stop] { populateAhead(s_->data, s_->size, rows, outSize, stop); });
    bool finished = false;
    const bool ok = s_->run([&](j_decompress_ptr c) {
        jpeg_start_decompress(c);
        JSAMPROW batch[16];
        while (c->output_scanline < c->output_height) {
            JDIMENSION n = 0;
            for (; n < 16 && c->output_scanline + n < c->output_height; ++n)
                batch[n] = rows + size_t(c->output_scanline + n) * stride;
            if (jpeg_read_scanlines(c, batch, n) == 0)
                break;
        }
        if (c->output_scanline == c->output_height)
            finished = jpeg_finish_decompress(c) != FALSE;
    });
    stop.store(true, std::memory_order_relaxed);
    helper.wait();
    if (!ok || !finished)
        return false;
    s_->markers.densityUnit = s_->cinfo.density_unit;
    s_->markers.xDensity = s_->cinfo.X_density;
    s_->markers.yDensity = s_->cinfo.Y_density;
    return true;
}

const JpegMarkers& ScaledJpeg::markers() const
{
    return s_->markers;
}

} // namespace wic
