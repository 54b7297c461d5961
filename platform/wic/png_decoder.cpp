// PNG decoder of the imaging layer on libpng. Creating the decoder reads the chunks up to
// the image data; every CopyPixels runs a fresh decode over the file's bytes, row by row
// into the caller's buffer (interlaced files need the whole picture at once and decode into
// the caller's buffer when it is the whole picture). Palette, grey, 16-bit, tRNS and
// interlaced files are read; truncated files and bad CRCs of critical chunks fail.
// 32-bit BGRA of a whole 8-bit RGB/RGBA file comes from png_whole.cpp (libdeflate, SIMD
// unfilter); other whole rows of a non-interlaced file from libspng, each row turned to BGRA
// while it is in cache; any failure there runs the next decode, libpng's last, which gives
// the failure its message.
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>
#include <spng.h>

#include "platform/wic/formats.h"
#include "platform/wic/messages.h"

namespace wic {

namespace {

struct PngInfo {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    bool trns = false;
    double dpiX = 96, dpiY = 96;
    std::vector<uint32_t> palette;
};

struct MemReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void readFn(png_structp png, png_bytep out, png_size_t n)
{
    MemReader* r = static_cast<MemReader*>(png_get_io_ptr(png));
    if (r->size - r->pos < n)
        png_error(png, "truncated");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void errorFn(png_structp png, png_const_charp message)
{
    reportMessage("libpng", message ? message : "error");
    png_longjmp(png, 1);
}

void warningFn(png_structp, png_const_charp message)
{
    reportMessage("libpng warning", message ? message : "warning");
}

// One libpng read over the bytes; library calls happen inside run() only.
class PngRead {
public:
    PngRead(const uint8_t* data, size_t size) : mem_{data, size, 0}
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, errorFn, warningFn);
        if (png_)
            info_ = png_create_info_struct(png_);
        if (png_ && info_) {
            png_set_read_fn(png_, &mem_, readFn);
            png_set_crc_action(png_, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
        }
    }
    ~PngRead() { png_destroy_read_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr, nullptr); }
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;

    template <class F>
    bool run(F&& f)
    {
        if (!png_ || !info_)
            return false;
        if (setjmp(png_jmpbuf(png_)))
            return false;
        f(png_, info_);
        return true;
    }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    MemReader mem_;
};

enum class Target { Native, Bgra };

// The layout CopyPixels delivers without conversion.
Guid nativeFormat(const PngInfo& i)
{
    switch (i.colorType) {
    case PNG_COLOR_TYPE_PALETTE:
        return i.bitDepth == 1 ? GUID_WICPixelFormat1bppIndexed
               : i.bitDepth == 2 ? GUID_WICPixelFormat2bppIndexed
               : i.bitDepth == 4 ? GUID_WICPixelFormat4bppIndexed : GUID_WICPixelFormat8bppIndexed;
    case PNG_COLOR_TYPE_GRAY:
        if (i.trns)
            return GUID_WICPixelFormat32bppBGRA;
        if (i.bitDepth == 1)
            return GUID_WICPixelFormatBlackWhite;
        return i.bitDepth == 16 ? GUID_WICPixelFormat16bppGray : GUID_WICPixelFormat8bppGray;
    case PNG_COLOR_TYPE_RGB:
        if (i.trns)
            return GUID_WICPixelFormat32bppBGRA;
        return i.bitDepth == 16 ? GUID_WICPixelFormat48bppRGB : GUID_WICPixelFormat24bppBGR;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return i.bitDepth == 16 ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA;
    default: // grey + alpha
        return GUID_WICPixelFormat32bppBGRA;
    }
}

void setTransforms(png_structp png, const PngInfo& i, Target t)
{
    Guid native = nativeFormat(i);
    if (t == Target::Native && native != GUID_WICPixelFormat32bppBGRA) {
        if (i.colorType == PNG_COLOR_TYPE_GRAY && (i.bitDepth == 2 || i.bitDepth == 4))
            png_set_expand_gray_1_2_4_to_8(png);
        if (i.bitDepth == 16)
            png_set_swap(png);
        if (i.colorType == PNG_COLOR_TYPE_RGB && i.bitDepth == 8)
            png_set_bgr(png);
        return;
    }
    // 8-bit BGRA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
}

// Copies width pixels of bpp bits starting at pixel x of src to the start of dst.
void copyPixelRun(const uint8_t* src, uint32_t x, uint32_t width, uint32_t bpp, uint8_t* dst)
{
    if (bpp >= 8) {
        std::memcpy(dst, src + static_cast<size_t>(x) * (bpp / 8), static_cast<size_t>(width) * (bpp / 8));
        return;
    }
    std::memset(dst, 0, (static_cast<size_t>(width) * bpp + 7) / 8);
    for (uint32_t i = 0; i < width; ++i) {
        size_t sbit = static_cast<size_t>(x + i) * bpp, dbit = static_cast<size_t>(i) * bpp;
        uint32_t v = (src[sbit / 8] >> (8 - bpp - sbit % 8)) & ((1u << bpp) - 1);
        dst[dbit / 8] |= static_cast<uint8_t>(v << (8 - bpp - dbit % 8));
    }
}

// Rows r.Y .. r.Y + r.Height of a non-interlaced file in 32-bit BGRA (premultiplied when
// asked), whole rows, straight into the caller's rows. False on any failure (the caller
// then decodes with libpng). libspng's RGBA8 is libpng's expand + strip_16 + tRNS.
bool decodeRowsWithSpng(const DecoderSource& src, uint32_t imageHeight, const WICRect& r, uint32_t stride, uint8_t* buffer,
                        bool premultiply)
{
    spng_ctx* ctx = spng_ctx_new(0);
    if (!ctx)
        return false;
    bool ok = spng_set_png_buffer(ctx, src.data, src.size) == 0
              && spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD) == 0
              && spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) == 0;
    const size_t rowBytes = static_cast<size_t>(r.Width) * 4;
    for (int32_t y = 0; ok && y < r.Y + r.Height; ++y) {
        uint8_t* row = buffer + static_cast<size_t>(y < r.Y ? 0 : y - r.Y) * stride;
        const int rc = spng_decode_row(ctx, row, rowBytes);
        ok = rc == 0 || (rc == SPNG_EOI && y == r.Y + r.Height - 1);
        if (ok && y >= r.Y)
            rgbaToBgraRow(row, static_cast<uint32_t>(r.Width), premultiply);
    }
    // After the last row: the rest of the image data, so that its CRC and the stream's
    // Adler-32 are checked as libpng checks them (chunks after it fail only here, and the
    // libpng decode that follows then decides).
    const uint32_t height = static_cast<uint32_t>(r.Y + r.Height);
    if (ok && height == imageHeight)
        ok = spng_decode_chunks(ctx) == 0;
    spng_ctx_free(ctx);
    return ok;
}

class PngFrame : public StillFrame {
public:
    PngFrame(const DecoderSource& src, PngInfo info)
        : StillFrame(info.width, info.height, info.dpiX, info.dpiY), src_(src), info_(std::move(info))
    {
    }

    HRESULT GetPixelFormat(Guid* f) override
    {
        if (!f)
            return com::E_POINTER;
        *f = nativeFormat(info_);
        return com::S_OK;
    }
    HRESULT CopyPalette(Palette* p) override
    {
        if (!p)
            return com::E_INVALIDARG;
        if (info_.colorType != PNG_COLOR_TYPE_PALETTE)
            return WINCODEC_ERR_PALETTEUNAVAILABLE;
        return p->InitializeCustom(info_.palette.data(), static_cast<uint32_t>(info_.palette.size()));
    }

    HRESULT CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize, uint8_t* buffer) override
    {
        uint32_t bpp = bitsPerPixel(nativeFormat(info_));
        WICRect r;
        HRESULT hr = checkCopyArgs(info_.width, info_.height, rect, bpp, stride, bufferSize, buffer, &r);
        if (com::failed(hr))
            return hr;
        return decode(Target::Native, bpp, r, stride, buffer, false);
    }

    HRESULT copyPixelsAs(const Guid& format, const WICRect& r, uint32_t stride, uint32_t, uint8_t* buffer) override
    {
        bool premultiply = format == GUID_WICPixelFormat32bppPBGRA;
        if (!premultiply && format != GUID_WICPixelFormat32bppBGRA && format != GUID_WICPixelFormat32bppBGR)
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        const bool spngRows = info_.interlace == PNG_INTERLACE_NONE && r.X == 0
                              && static_cast<uint32_t>(r.Width) == info_.width;
        const bool whole = spngRows && r.Y == 0 && static_cast<uint32_t>(r.Height) == info_.height
                           && info_.bitDepth == 8 && !info_.trns
                           && (info_.colorType == PNG_COLOR_TYPE_RGB || info_.colorType == PNG_COLOR_TYPE_RGB_ALPHA);
        HRESULT hr = (whole && decodePngWhole(src_.data, src_.size, info_.width, info_.height, info_.colorType,
                                              stride, buffer, premultiply))
                             || (spngRows && decodeRowsWithSpng(src_, info_.height, r, stride, buffer, premultiply))
                         ? com::S_OK
                         : decode(Target::Bgra, 32, r, stride, buffer, premultiply);
        if (com::succeeded(hr) && format == GUID_WICPixelFormat32bppBGR)
            for (int32_t y = 0; y < r.Height; ++y)
                for (int32_t x = 0; x < r.Width; ++x)
                    buffer[static_cast<size_t>(y) * stride + 4 * x + 3] = 255;
        return hr;
    }

private:
    HRESULT decode(Target t, uint32_t bpp, const WICRect& r, uint32_t stride, uint8_t* buffer, bool premultiply)
    {
        const size_t rowBytes = (static_cast<size_t>(info_.width) * bpp + 7) / 8;
        const bool interlaced = info_.interlace != PNG_INTERLACE_NONE;
        const bool whole = r.X == 0 && r.Y == 0 && static_cast<uint32_t>(r.Width) == info_.width
                           && static_cast<uint32_t>(r.Height) == info_.height;
        // libpng writes whole rows: straight into the caller's rows only when they are whole.
        const bool directRows = r.X == 0 && static_cast<uint32_t>(r.Width) == info_.width;
        std::vector<uint8_t> row;
        std::vector<uint8_t> full;
        std::vector<png_bytep> rows;
        try {
            if (interlaced) {
                if (!whole)
                    full.resize(rowBytes * info_.height);
                rows.resize(info_.height);
                for (uint32_t y = 0; y < info_.height; ++y)
                    rows[y] = whole ? buffer + static_cast<size_t>(y) * stride : full.data() + y * rowBytes;
            } else {
                row.resize(rowBytes);
            }
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
        PngRead rd(src_.data, src_.size);
        bool ok = rd.run([&](png_structp png, png_infop info) {
            png_read_info(png, info);
            setTransforms(png, info_, t);
            if (interlaced)
                png_set_interlace_handling(png);
            png_read_update_info(png, info);
            if (png_get_rowbytes(png, info) != rowBytes)
                png_error(png, "unexpected row layout");
            if (interlaced) {
                png_read_image(png, rows.data());
                return;
            }
            for (int32_t y = 0; y < r.Y + r.Height; ++y) {
                if (y < r.Y || !directRows) {
                    png_read_row(png, row.data(), nullptr);
                    if (y >= r.Y)
                        copyPixelRun(row.data(), static_cast<uint32_t>(r.X), static_cast<uint32_t>(r.Width), bpp,
                                     buffer + static_cast<size_t>(y - r.Y) * stride);
                } else {
                    png_read_row(png, buffer + static_cast<size_t>(y - r.Y) * stride, nullptr);
                }
            }
        });
        if (!ok)
            return WINCODEC_ERR_BADSTREAMDATA;
        if (interlaced && !whole)
            for (int32_t y = 0; y < r.Height; ++y)
                copyPixelRun(full.data() + (r.Y + y) * rowBytes, static_cast<uint32_t>(r.X),
                             static_cast<uint32_t>(r.Width), bpp, buffer + static_cast<size_t>(y) * stride);
        if (premultiply)
            for (int32_t y = 0; y < r.Height; ++y)
                premultiplyRow(buffer + static_cast<size_t>(y) * stride, static_cast<uint32_t>(r.Width));
        return com::S_OK;
    }

    DecoderSource src_;
    PngInfo info_;
};

bool readInfo(const uint8_t* data, size_t size, PngInfo* out)
{
    PngRead rd(data, size);
    return rd.run([&](png_structp png, png_infop info) {
        png_read_info(png, info);
        out->width = png_get_image_width(png, info);
        out->height = png_get_image_height(png, info);
        out->bitDepth = png_get_bit_depth(png, info);
        out->colorType = png_get_color_type(png, info);
        out->interlace = png_get_interlace_type(png, info);
        out->trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        png_uint_32 rx = 0, ry = 0;
        int unit = 0;
        if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx && ry) {
            out->dpiX = rx * 0.0254;
            out->dpiY = ry * 0.0254;
        }
        if (out->colorType == PNG_COLOR_TYPE_PALETTE) {
            png_colorp pal = nullptr;
            int n = 0;
            png_get_PLTE(png, info, &pal, &n);
            png_bytep alpha = nullptr;
            int na = 0;
            png_color_16p tc = nullptr;
            if (out->trns)
                png_get_tRNS(png, info, &alpha, &na, &tc);
            for (int k = 0; k < n; ++k) {
                uint32_t a = (alpha && k < na) ? alpha[k] : 255;
                out->palette.push_back((a << 24) | (pal[k].red << 16) | (pal[k].green << 8) | pal[k].blue);
            }
            // A palette image's pixels must find their colours: pad a short palette.
            while (out->palette.size() < (1u << out->bitDepth))
                out->palette.push_back(0xFF000000u);
        }
    }) && out->width && out->height;
}

} // namespace

bool sniffPng(const uint8_t* data, size_t size)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 && std::memcmp(data, sig, 8) == 0;
}

HRESULT createPngDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    PngInfo info;
    if (!readInfo(source.data, source.size, &info))
        return WINCODEC_ERR_BADHEADER;
    return createOneFrameDecoder(GUID_ContainerFormatPng, new PngFrame(source, std::move(info)), decoder);
}

} // namespace wic
