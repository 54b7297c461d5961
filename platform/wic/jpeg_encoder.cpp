// JPEG writer on libjpeg-turbo: grey, BGR and BGRX input (alpha is dropped), indexed input
// expanded through its palette; JFIF header with the frame's resolution.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/wic/encoder.h"
#include "platform/wic/jpeg_jump.h"

namespace wic {

namespace {

// Narrows a requested pixel format to one of the four writeJpeg can feed to libjpeg; a format
// added here needs a matching case there, or its rows would be read as four bytes a pixel.
Guid answerJpeg(const Guid& r)
{
    if (r == GUID_WICPixelFormat8bppGray || r == GUID_WICPixelFormat8bppAlpha)
        return GUID_WICPixelFormat8bppGray;
    if (r == GUID_WICPixelFormat8bppIndexed)
        return r;
    if (r == GUID_WICPixelFormat32bppBGR || r == GUID_WICPixelFormat32bppBGRA || r == GUID_WICPixelFormat32bppPBGRA)
        return GUID_WICPixelFormat32bppBGR;
    return GUID_WICPixelFormat24bppBGR;
}

// Compresses the first frame wholly into memory and only then touches the stream, so a libjpeg
// error leaves the stream unwritten. The list must not be empty.
HRESULT writeJpeg(Stream* stream, const std::vector<EncodedFrame>& frames)
{
    const EncodedFrame& f = frames.front();
    const bool indexed = f.format == GUID_WICPixelFormat8bppIndexed;
    // Built before setjmp, so a jump back skips no destructor.
    std::vector<uint8_t> row(static_cast<size_t>(f.width) * 4);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_compress_struct c;
    JpegJumpError err;
    c.err = jumpingJpegErrors(&err);
    jpeg_create_compress(&c);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        free(out);
        return WINCODEC_ERR_GENERIC_ERROR;
    }
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = f.width;
    c.image_height = f.height;
    if (f.format == GUID_WICPixelFormat8bppGray) {
        c.input_components = 1;
        c.in_color_space = JCS_GRAYSCALE;
    } else if (f.format == GUID_WICPixelFormat24bppBGR) {
        c.input_components = 3;
        c.in_color_space = JCS_EXT_BGR;
    } else {
        // Indexed rows also come this way, since they are expanded to four bytes a pixel below.
        c.input_components = 4;
        c.in_color_space = JCS_EXT_BGRX;
    }
    // Derives its defaults from in_color_space, so that must be set first; it also resets the
    // quality tables, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&c);
    int q = static_cast<int>(std::lround(f.quality * 100));
    // A quality of 0.75 gives 75; 0.004 rounds to 0 and is raised to 1.
    jpeg_set_quality(&c, q < 1 ? 1 : q, TRUE);
    c.write_JFIF_header = TRUE;
    c.density_unit = 1;
    // Capped before the cast because the field has 16 bits: 70000 is stored as 65535.
    c.X_density = static_cast<UINT16>(std::lround(f.dpiX < 65535 ? f.dpiX : 65535));
    c.Y_density = static_cast<UINT16>(std::lround(f.dpiY < 65535 ? f.dpiY : 65535));
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r;
        if (indexed) {
            frameRowToBgra(f, c.next_scanline, row.data());
            r = row.data();
        } else {
            r = const_cast<JSAMPROW>(f.row(c.next_scanline));
        }
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // Leaves the memory buffer alone; that stays ours to free, whether or not writeAll succeeds.
    jpeg_destroy_compress(&c);
    HRESULT hr = writeAll(stream, out, outSize);
    free(out);
    return hr;
}

const EncoderFormat jpegFormat = {&GUID_ContainerFormatJpeg, false, answerJpeg, writeJpeg};

} // namespace

HRESULT createJpegEncoder(BitmapEncoder** encoder)
{
    return createEncoder(jpegFormat, encoder);
}

} // namespace wic
