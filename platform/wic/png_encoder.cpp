// PNG writer on libpng: palette (with tRNS from palette alpha), grey, RGB and RGBA; a
// premultiplied frame is written with straight alpha.
#include <csetjmp>
#include <cmath>
#include <cstring>
#include <vector>

#include <png.h>

#include "platform/wic/encoder.h"

namespace wic {

namespace {

// Writes the first frame of the list as a non-interlaced PNG with 8 bits per sample, row by row
// into a Stream. The Sink is what libpng's callbacks share with writePng: a failed write leaves
// its HRESULT there and raises a libpng error, which jumps back into writePng to free the structs
// and return that code. createPngEncoder hands writePng to the common encoder through the
// pngFormat table.
struct Sink {
    Stream* stream;
    HRESULT status;
};

void writeFn(png_structp png, png_bytep data, png_size_t n)
{
    Sink* s = static_cast<Sink*>(png_get_io_ptr(png));
    HRESULT hr = writeAll(s->stream, data, n);
    if (com::failed(hr)) {
        s->status = hr;
        png_error(png, "write failed");
    }
}
void flushFn(png_structp) {}
void errorFn(png_structp png, png_const_charp)
{
    // libpng requires that an error handler never return, so control goes to the setjmp in
    // writePng.
    png_longjmp(png, 1);
}
void warningFn(png_structp, png_const_charp) {}

HRESULT writePng(Stream* stream, const std::vector<EncodedFrame>& frames)
{
    // The list must not be empty; frames after the first are not written.
    const EncodedFrame& f = frames.front();
    const Guid& fmt = f.format;
    Sink sink{stream, com::S_OK};
    std::vector<uint8_t> row(static_cast<size_t>(f.width) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, errorFn, warningFn);
    if (!png)
        return com::E_OUTOFMEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return com::E_OUTOFMEMORY;
    }
    std::vector<png_color> plte;
    std::vector<png_byte> trns;
    if (fmt == GUID_WICPixelFormat8bppIndexed) {
        for (uint32_t c : f.palette) {
            plte.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                     static_cast<png_byte>(c)});
            trns.push_back(static_cast<png_byte>(c >> 24));
        }
        // Entries missing from the end of tRNS count as opaque, so trailing 255s are dropped:
        // alphas 0, 255, 128, 255 leave three entries, and a fully opaque palette writes no tRNS.
        while (!trns.empty() && trns.back() == 255)
            trns.pop_back();
        if (plte.size() > 256)
            plte.resize(256);
        if (trns.size() > plte.size())
            trns.resize(plte.size());
    }
    // The vectors are built before this point, so a jump back here skips no destructor and the
    // return frees them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return com::failed(sink.status) ? sink.status : WINCODEC_ERR_STREAMWRITE;
    }
    png_set_write_fn(png, &sink, writeFn, flushFn);
    int colorType = fmt == GUID_WICPixelFormat8bppIndexed ? PNG_COLOR_TYPE_PALETTE
                    : fmt == GUID_WICPixelFormat8bppGray ? PNG_COLOR_TYPE_GRAY
                    : (fmt == GUID_WICPixelFormat24bppBGR || fmt == GUID_WICPixelFormat32bppBGR) ? PNG_COLOR_TYPE_RGB
                                                                                               : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, f.width, f.height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!plte.empty())
        png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    if (!trns.empty())
        png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    // pHYs counts pixels per metre: 96 dpi / 0.0254 = 3779.5, stored as 3780.
    png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(f.dpiX / 0.0254)),
                 static_cast<png_uint_32>(std::lround(f.dpiY / 0.0254)), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA)
        png_set_bgr(png);
    // The file has three channels here, so libpng drops the fourth byte of each pixel. Like the
    // BGR swap, this is set after png_write_info, so it affects only the rows.
    if (fmt == GUID_WICPixelFormat32bppBGR)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (uint32_t y = 0; y < f.height; ++y) {
        if (fmt == GUID_WICPixelFormat32bppPBGRA) {
            // The frame is const, so the straight-alpha pixels go into the scratch row.
            unpremultiplyRow(f.row(y), row.data(), f.width);
            png_write_row(png, row.data());
        } else {
            png_write_row(png, const_cast<png_bytep>(f.row(y)));
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.status;
}

const EncoderFormat pngFormat = {&GUID_ContainerFormatPng, false, answerLossless, writePng};

} // namespace

HRESULT createPngEncoder(BitmapEncoder** encoder)
{
    return createEncoder(pngFormat, encoder);
}

} // namespace wic
