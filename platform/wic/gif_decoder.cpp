// The GIF decoder and its frames: the record walk happens once when the decoder is made,
// pixels are decoded by each CopyPixels straight into the caller's rows.
#include "platform/wic/gif_decoder.h"

#include <cstring>
#include <new>

#include "platform/wic/gif_metadata.h"
#include "platform/wic/gif_reader.h"

namespace wic {

namespace {

// Presents a GIF in memory as an imaging-layer decoder with one frame object per requested image
// record. createGifDecoder runs the reader's record walk before it hands the decoder out; GetFrame
// then wraps one walked record in a frame that holds a reference on the decoder and reads through
// its reader. A pixel copy first fills the target, then lets decodeRows push rows into it through
// a Rows sink. Reader results leave as HRESULTs.
HRESULT statusOf(gif::Result r)
{
    switch (r) {
    case gif::Ok:
        return com::S_OK;
    case gif::NotGif:
        return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    case gif::BadHeader:
        return WINCODEC_ERR_BADHEADER;
    case gif::BadFrame:
        return WINCODEC_ERR_BADIMAGE;
    case gif::DamagedData:
        return WINCODEC_ERR_BADSTREAMDATA;
    case gif::OutOfMemory:
        return com::E_OUTOFMEMORY;
    case gif::BadArgument:
        return com::E_INVALIDARG;
    }
    return com::E_FAIL;
}

class GifDecoder : public com::Unknown<BitmapDecoder> {
public:
    explicit GifDecoder(const DecoderSource& source) : source_(source) {}

    // Has to succeed before the decoder reaches a caller, and must not run again later: another
    // walk clears the frame list that live frames refer into.
    gif::Result open() { return reader_.open(source_.data, source_.size); }
    const gif::Reader& reader() const { return reader_; }

    HRESULT GetContainerFormat(Guid* format) override
    {
        if (!format)
            return com::E_INVALIDARG;
        *format = GUID_ContainerFormatGif;
        return com::S_OK;
    }

    HRESULT CopyPalette(Palette* palette) override
    {
        if (!palette)
            return com::E_INVALIDARG;
        const gif::Screen& s = reader_.screen();
        if (!s.hasGlobalTable || s.globalColors.empty())
            return WINCODEC_ERR_PALETTEUNAVAILABLE;
        return palette->InitializeCustom(s.globalColors.data(), uint32_t(s.globalColors.size()));
    }

    HRESULT GetMetadataQueryReader(MetadataQueryReader** out) override
    {
        if (!out)
            return com::E_INVALIDARG;
        // Building the reader allocates, so bad_alloc is caught here and leaves as a status.
        // detach passes the reference on to the caller.
        try {
            *out = createGifScreenMetadata(reader_.screen(), source_.data).detach();
        } catch (const std::bad_alloc&) {
            *out = nullptr;
            return com::E_OUTOFMEMORY;
        }
        return com::S_OK;
    }

    HRESULT GetFrameCount(uint32_t* count) override
    {
        if (!count)
            return com::E_INVALIDARG;
        *count = uint32_t(reader_.frames().size());
        return com::S_OK;
    }

    HRESULT GetFrame(uint32_t index, FrameDecode** frame) override;

private:
    DecoderSource source_; // keeps the stream, and so the bytes, alive
    gif::Reader reader_;
};

class GifFrame : public com::Unknown<FrameDecode>, public DirectPixels {
public:
    GifFrame(GifDecoder* decoder, uint32_t index)
        : decoder_(decoder)
        , index_(index)
        , info_(decoder->reader().frames()[index])
    {
        // info_ refers into the decoder's frame list, so this reference has to last as long as the
        // frame does.
        decoder_->AddRef();
    }

    HRESULT GetSize(uint32_t* width, uint32_t* height) override
    {
        if (!width || !height)
            return com::E_INVALIDARG;
        *width = info_.width;
        *height = info_.height;
        return com::S_OK;
    }

    HRESULT GetPixelFormat(Guid* format) override
    {
        if (!format)
            return com::E_INVALIDARG;
        *format = GUID_WICPixelFormat8bppIndexed;
        return com::S_OK;
    }

    HRESULT GetResolution(double* dpiX, double* dpiY) override
    {
        if (!dpiX || !dpiY)
            return com::E_INVALIDARG;
        *dpiX = 96.0;
        *dpiY = 96.0;
        return com::S_OK;
    }

    HRESULT CopyPalette(Palette* palette) override
    {
        if (!palette)
            return com::E_INVALIDARG;
        try {
            // framePalette returns 256 entries whatever the table's length. With a 4-colour table
            // and transparent index 2, entries 0, 1 and 3 come from the table, entry 2 is 0 and
            // entries 4 to 255 are opaque black.
            const std::vector<uint32_t> colors = decoder_->reader().framePalette(index_);
            return palette->InitializeCustom(colors.data(), uint32_t(colors.size()));
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
    }

    // Native layout: one palette index per pixel. Rows the data cannot give keep the
    // transparent index (index 0 when the frame has none).
    HRESULT CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize,
                       uint8_t* buffer) override
    {
        WICRect r;
        HRESULT hr = checkCopyArgs(info_.width, info_.height, rect, 8, stride, bufferSize, buffer, &r);
        if (com::failed(hr))
            return hr;
        const int t = info_.control.transparentIndex;
        const uint8_t fill = t >= 0 ? uint8_t(t) : 0;
        // Filled before decoding because decodeRows calls the sink only for rows it could read.
        // With width 10 and stride 12, the last 2 bytes of each row are left as they were.
        for (int32_t y = 0; y < r.Height; ++y)
            std::memset(buffer + size_t(y) * stride, fill, size_t(r.Width));
        Rows rows{buffer, stride, r, nullptr};
        // Decoding starts at the frame's first row, wherever r begins: rows 90 to 99 of a
        // non-interlaced frame mean reading 100 lines. If the data breaks off, rows already
        // delivered stay in the buffer and the call returns WINCODEC_ERR_BADSTREAMDATA.
        return statusOf(decoder_->reader().decodeRows(index_, uint32_t(r.Y), uint32_t(r.Height),
                                                      &Rows::indices, &rows));
    }

    // 32bppPBGRA and 32bppBGRA straight from the indices; a GIF pixel is either opaque or
    // fully transparent, so both layouts are the same. Rows the data cannot give stay
    // transparent.
    HRESULT copyPixelsAs(const Guid& format, const WICRect& rect, uint32_t stride,
                         uint32_t bufferSize, uint8_t* buffer) override
    {
        (void)bufferSize;
        if (format != GUID_WICPixelFormat32bppPBGRA && format != GUID_WICPixelFormat32bppBGRA)
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        std::vector<uint32_t> palette;
        try {
            // Has 256 entries, so an index byte beyond the frame's real colour table still finds a
            // value.
            palette = decoder_->reader().framePalette(index_);
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
        for (int32_t y = 0; y < rect.Height; ++y)
            std::memset(buffer + size_t(y) * stride, 0, size_t(rect.Width) * 4);
        Rows rows{buffer, stride, rect, palette.data()};
        return statusOf(decoder_->reader().decodeRows(index_, uint32_t(rect.Y), uint32_t(rect.Height),
                                                      &Rows::colors, &rows));
    }

    HRESULT GetMetadataQueryReader(MetadataQueryReader** out) override
    {
        if (!out)
            return com::E_INVALIDARG;
        try {
            *out = createGifFrameMetadata(info_).detach();
        } catch (const std::bad_alloc&) {
            *out = nullptr;
            return com::E_OUTOFMEMORY;
        }
        return com::S_OK;
    }

protected:
    // May destroy the decoder and with it the list info_ refers into, so info_ must not be used
    // after this.
    ~GifFrame() override { decoder_->Release(); }

private:
    // Where decoded rows go: the caller's rectangle of its buffer.
    struct Rows {
        uint8_t* buffer;
        uint32_t stride;
        WICRect rect;
        const uint32_t* palette;

        // y counts from the top of the frame, the buffer from the top of rect: with rect.Y 10 and
        // stride 100, row 12 lands at offset 200. Interlaced rows arrive out of order (0, 8, 16
        // and so on), so the place comes from y, not from counting calls.
        uint8_t* row(uint32_t y) const { return buffer + size_t(y - uint32_t(rect.Y)) * stride; }
        static void indices(void* context, uint32_t y, const uint8_t* line)
        {
            auto* r = static_cast<Rows*>(context);
            // line spans the full frame width, so rect.X + rect.Width must not exceed it.
            std::memcpy(r->row(y), line + r->rect.X, size_t(r->rect.Width));
        }
        static void colors(void* context, uint32_t y, const uint8_t* line)
        {
            auto* r = static_cast<Rows*>(context);
            uint8_t* out = r->row(y);
            const uint8_t* in = line + r->rect.X;
            for (int32_t x = 0; x < r->rect.Width; ++x) {
                const uint32_t c = r->palette[in[x]];
                // memcpy needs no 4-byte alignment of the caller's buffer. 0xFF102030 is stored as
                // 30 20 10 FF.
                std::memcpy(out + size_t(x) * 4, &c, 4); // 0xAARRGGBB is B, G, R, A in memory
            }
        }
    };

    GifDecoder* decoder_;
    uint32_t index_;
    const gif::Frame& info_;
};

// Defined after GifFrame because it needs the complete type. The range check here is what lets the
// frame's constructor index the list unchecked.
HRESULT GifDecoder::GetFrame(uint32_t index, FrameDecode** frame)
{
    if (!frame)
        return com::E_INVALIDARG;
    *frame = nullptr;
    if (index >= reader_.frames().size())
        return WINCODEC_ERR_FRAMEMISSING;
    auto* f = new (std::nothrow) GifFrame(this, index);
    if (!f)
        return com::E_OUTOFMEMORY;
    *frame = f;
    return com::S_OK;
}

} // namespace

bool sniffGif(const uint8_t* data, size_t size)
{
    // The size test comes first, so short input is refused without reading past its end.
    return data && size >= 6
        && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

HRESULT createGifDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    if (!decoder)
        return com::E_INVALIDARG;
    *decoder = nullptr;
    auto* d = new (std::nothrow) GifDecoder(source);
    if (!d)
        return com::E_OUTOFMEMORY;
    const gif::Result r = d->open();
    // A file with no readable image still gives gif::Ok and so a decoder; a failed walk drops the
    // object here, before *decoder is set.
    if (r != gif::Ok) {
        d->Release();
        return statusOf(r);
    }
    *decoder = d;
    return com::S_OK;
}

} // namespace wic
