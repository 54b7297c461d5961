// What a decoder of the imaging layer is built from: the registration row of the decoder
// table (decoders.cpp), base classes that count references, the argument check of
// CopyPixels, the one pixel converter every format shares, a palette and a query reader over
// a plain map. Included by the format sources of this folder only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/wic/wic.h"

namespace wic {

// The bytes a decoder reads: the stream's whole content, valid while `stream` is held.
struct DecoderSource {
    com::ComPtr<Stream> stream;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// One row of the decoder table. sniff looks at the first bytes only (at most 16 are
// passed, fewer for a shorter input); create parses the headers (no pixels) and answers
// the decoder with one reference, or a failure status.
struct DecoderEntry {
    const Guid* container;
    bool (*sniff)(const uint8_t* data, size_t size);
    HRESULT (*create)(const DecoderSource& source, BitmapDecoder** decoder);
};
// The table, in the order rows are tried; ends with a row whose container is null.
const DecoderEntry* decoderTable();
// The row that recognises data; null when none does.
const DecoderEntry* findDecoder(const uint8_t* data, size_t size);

// Frames that can produce another layout themselves implement this next to FrameDecode;
// the format converter then hands the caller's buffer straight down. Answer
// WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT to let the converter work from the native layout.
// Arguments are already checked (checkCopyArgs) when this is called.
class DirectPixels {
public:
    virtual HRESULT copyPixelsAs(const Guid& format, const WICRect& rect, uint32_t stride,
                                 uint32_t bufferSize, uint8_t* buffer) = 0;

protected:
    virtual ~DirectPixels() = default;
};

// What every still-image frame answers alike: its size and resolution, no metadata query
// reader and, unless it overrides CopyPalette, no palette. Decoders add the pixel format and
// the pixels.
class StillFrame : public com::Unknown<FrameDecode>, public DirectPixels {
public:
    HRESULT GetSize(uint32_t* w, uint32_t* h) override
    {
        if (!w || !h)
            return com::E_POINTER;
        *w = frameWidth_;
        *h = frameHeight_;
        return com::S_OK;
    }
    HRESULT GetResolution(double* x, double* y) override
    {
        if (!x || !y)
            return com::E_POINTER;
        *x = frameDpiX_;
        *y = frameDpiY_;
        return com::S_OK;
    }
    HRESULT CopyPalette(Palette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    HRESULT GetMetadataQueryReader(MetadataQueryReader** r) override
    {
        if (r)
            *r = nullptr;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }

protected:
    StillFrame(uint32_t width, uint32_t height, double dpiX, double dpiY)
        : frameWidth_(width), frameHeight_(height), frameDpiX_(dpiX), frameDpiY_(dpiY)
    {
    }

private:
    const uint32_t frameWidth_, frameHeight_;
    const double frameDpiX_, frameDpiY_;
};

// A still frame whose decoder writes the whole picture in one pass as straight 32bppBGRA
// rows, top row first (the small formats of this layer: ICO bitmaps, TGA, PCX, XBM, PBM).
// A request for the whole picture is decoded straight into the caller's buffer; a smaller
// rectangle goes through one temporary picture. 32bppPBGRA is given by premultiplying.
class WholeFrame : public StillFrame {
public:
    HRESULT GetPixelFormat(Guid* f) override;
    HRESULT CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize, uint8_t* buffer) override;
    HRESULT copyPixelsAs(const Guid& format, const WICRect& rect, uint32_t stride, uint32_t bufferSize,
                         uint8_t* buffer) override;

protected:
    WholeFrame(uint32_t width, uint32_t height, bool alpha, double dpi = 96)
        : StillFrame(width, height, dpi, dpi), width_(width), height_(height), alpha_(alpha)
    {
    }
    // Writes every row (width x 4 bytes each, `stride` apart); a failure status when the
    // data does not hold the picture.
    virtual HRESULT decodeAll(uint8_t* out, size_t stride) = 0;

private:
    HRESULT copy(const WICRect& r, uint32_t stride, uint8_t* buffer, bool premultiply);
    const uint32_t width_, height_;
    const bool alpha_;
};

// Checks a CopyPixels request against a width x height source of bpp bits per pixel and
// fills `out` with the rectangle to copy (the whole source for a null rect). Overflow-proof:
// E_INVALIDARG for an empty or outside rectangle, a short stride or a short buffer.
HRESULT checkCopyArgs(uint32_t width, uint32_t height, const WICRect* rect, uint32_t bpp,
                      uint32_t stride, uint32_t bufferSize, const uint8_t* buffer, WICRect* out);

// The shared pixel converter: `width` pixels of `src` in srcFormat (indexed formats use
// `palette`, 0xAARRGGBB, missing entries read as opaque black) to dst, one of 32bppBGRA,
// 32bppPBGRA, 32bppBGR, 32bppRGBA (straight, bytes R, G, B, A). `firstPixel` is the index of the first wanted pixel in the row for
// formats below 8 bits per pixel (src then points at the row start). Returns false for an
// unsupported pair.
bool canConvertPixels(const Guid& srcFormat, const Guid& dstFormat);
bool convertRow(const Guid& srcFormat, const uint8_t* src, uint32_t firstPixel, uint32_t width,
                const uint32_t* palette, uint32_t paletteCount, const Guid& dstFormat,
                uint8_t* dst);
// In-place helpers for 32-bit BGRA rows.
void premultiplyRow(uint8_t* bgra, uint32_t width);
void unpremultiplyRow(const uint8_t* pbgra, uint8_t* bgra, uint32_t width);
void swapRedBlueRow(uint8_t* px, uint32_t width);
// RGBA to BGRA in place, premultiplied (as premultiplyRow rounds) when asked; SIMD.
void rgbaToBgraRow(uint8_t* rgba, uint32_t width, bool premultiply);
// Band `band` of `bands` of a turn of a 32-bit picture by 90 (clockwise), -90 or 180 degrees
// into dst (strides in pixels); SIMD. The bands together write every output pixel of a 180
// turn; of a 90 or -90 turn, all but those from the source's last width % 4 columns and
// height % 4 rows.
void turn32Band(const uint32_t* src, ptrdiff_t srcStride, uint32_t* dst, ptrdiff_t dstStride, int width, int height,
                int angle, unsigned band, unsigned bands);
// A whole 8-bit RGB (colorType 2) or RGBA (6) PNG without tRNS, not interlaced, decoded in
// one pass to BGRA (premultiplied when asked); false when it does not apply or fails.
// Pictures of at least this many pixels are decoded in bands on several threads (a
// megapixel: below it, starting the threads costs more than they save). Tests and fuzz
// targets lower it so that small inputs reach the band decoders; 0 restores the default.
uint64_t bandDecodeMinPixels();
void setBandDecodeMinPixels(uint64_t pixels);
// One quiet decode of a JPEG in memory at scale scaleNum/8 into `space` (a libjpeg
// J_COLOR_SPACE): output rows [skip, skip + keep), the rows above decoded and dropped, into
// rows `stride` bytes apart. Set up as every JPEG decode of this layer; nothing is reported,
// and any warning or error answers false.
bool decodeJpegStreamRows(const uint8_t* data, size_t size, int space, unsigned scaleNum, uint32_t skip,
                          uint32_t keep, uint8_t* rows, size_t stride);
// A whole single-scan sequential JPEG without restart markers (one or three components), at
// scale scaleNum/8 in `space` (JCS_EXT_BGRA or JCS_EXT_BGRX) on up to `threads` threads,
// identical to one decode: bands start where the file's own Huffman codes put MCU rows.
// False when it does not apply or anything in it does not check; nothing is reported.
bool decodeJpegScanBands(const uint8_t* data, size_t size, int space, unsigned scaleNum, uint32_t stride,
                         uint8_t* buffer, unsigned threads);
// A whole baseline JPEG with restart markers at MCU-row starts, in `space` (JCS_EXT_BGRA or
// JCS_EXT_RGBA) on up to `threads` threads, identical to one decode; false when it does not
// apply or any band fails.
bool decodeJpegBands(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t stride,
                     uint8_t* buffer, unsigned threads, int space);
bool decodePngWhole(const uint8_t* data, size_t size, uint32_t width, uint32_t height, int colorType,
                    uint32_t stride, uint8_t* buffer, bool premultiply);

// A palette object (as ImagingFactory::CreatePalette gives).
com::ComPtr<Palette> createPalette();
// Colours of a palette into a vector; empty when palette is null or empty.
std::vector<uint32_t> paletteColors(Palette* palette);

// A query reader over a fixed map of names to values (for metadata read at decode time).
class MapQueryReader : public com::Unknown<MetadataQueryReader> {
public:
    explicit MapQueryReader(const Guid& container) : container_(container) {}
    void set(const std::u16string& name, const com::PropVariant& value) { values_[name] = value; }
    HRESULT GetContainerFormat(Guid* format) override;
    HRESULT GetMetadataByName(const char16_t* name, com::PropVariant* value) override;
    using MetadataQueryReader::GetMetadataByName;

private:
    Guid container_;
    std::map<std::u16string, com::PropVariant> values_;
};

// A decoder whose frames are made when it is created (each frame object still decodes its
// pixels only when asked). GetMetadataQueryReader and CopyPalette answer "unsupported"
// unless a reader or palette colours are set.
class FrameListDecoder : public com::Unknown<BitmapDecoder> {
public:
    explicit FrameListDecoder(const Guid& container) : container_(container) {}
    void addFrame(com::ComPtr<FrameDecode> frame) { frames_.push_back(std::move(frame)); }
    void setReader(com::ComPtr<MetadataQueryReader> reader) { reader_ = std::move(reader); }
    void setPalette(std::vector<uint32_t> colors) { palette_ = std::move(colors); }

    HRESULT GetContainerFormat(Guid* format) override;
    HRESULT CopyPalette(Palette* palette) override;
    HRESULT GetMetadataQueryReader(MetadataQueryReader** reader) override;
    HRESULT GetFrameCount(uint32_t* count) override;
    HRESULT GetFrame(uint32_t index, FrameDecode** frame) override;

private:
    Guid container_;
    std::vector<com::ComPtr<FrameDecode>> frames_;
    com::ComPtr<MetadataQueryReader> reader_;
    std::vector<uint32_t> palette_;
};

// A FrameListDecoder of the one frame `frame` (a new object, adopted) into *decoder; S_OK.
HRESULT createOneFrameDecoder(const Guid& container, FrameDecode* frame, BitmapDecoder** decoder);

// A memory stream over bytes the stream owns itself (for the decoders of tests and fuzzers).
com::ComPtr<Stream> createOwningMemoryStream(std::vector<uint8_t> bytes);

} // namespace wic
