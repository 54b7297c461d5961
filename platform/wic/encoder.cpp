// The shared encoder: call order, pixel-format answers, row gathering, Commit.
#include "platform/wic/encoder.h"

#include <cstring>
#include <new>

namespace wic {

// Collects frames from a caller row by row and hands them to a format's writer in one call.
// createEncoder makes an Encoder, which needs a stream before CreateNewFrame gives out a Frame.
// The frame must be initialized, then given a size and pixel format, before it takes rows; its
// Commit moves the gathered EncodedFrame into the encoder through frameDone. Only one frame can be
// open at a time, and the encoder's own Commit, allowed once, passes the finished frames to the
// format's write function. The functions at the end are helpers for such writers.
bool isIndexed(const Guid& f)
{
    return f == GUID_WICPixelFormat1bppIndexed || f == GUID_WICPixelFormat2bppIndexed
           || f == GUID_WICPixelFormat4bppIndexed || f == GUID_WICPixelFormat8bppIndexed;
}

namespace {

class Encoder;

// Holds a counted reference to its encoder, so the encoder outlives it even if the caller releases
// the encoder first.
class Frame : public com::Unknown<FrameEncode> {
public:
    Frame(Encoder* owner, const EncoderFormat& fmt, com::ComPtr<PropertyBag> bag);
    ~Frame() override;

    HRESULT Initialize(PropertyBag* options) override
    {
        if (state_ != State::Created)
            return WINCODEC_ERR_WRONGSTATE;
        frame_.quality = readFloatOption(options, u"ImageQuality", 0.9f);
        if (frame_.quality < 0 || frame_.quality > 1)
            return com::E_INVALIDARG;
        state_ = State::Initialized;
        return com::S_OK;
    }
    HRESULT SetSize(uint32_t w, uint32_t h) override
    {
        // Once rows have arrived the size is fixed, because the pixel buffer was allocated from
        // it.
        if (state_ != State::Initialized || rows_)
            return WINCODEC_ERR_WRONGSTATE;
        if (!w || !h || w > 0x7FFFFFFF / 8 || h > 0x7FFFFFFF)
            return com::E_INVALIDARG;
        frame_.width = w;
        frame_.height = h;
        return com::S_OK;
    }
    HRESULT SetResolution(double x, double y) override
    {
        if (state_ != State::Initialized)
            return WINCODEC_ERR_WRONGSTATE;
        // Written as negated comparisons so that NaN is refused along with zero and negative
        // values.
        if (!(x > 0) || !(y > 0))
            return com::E_INVALIDARG;
        frame_.dpiX = x;
        frame_.dpiY = y;
        return com::S_OK;
    }
    // The answered format is written back to *f, and the rows must be supplied in that layout:
    // with answerLossless, a request for 24bppRGB comes back as 24bppBGR.
    HRESULT SetPixelFormat(Guid* f) override
    {
        if (!f)
            return com::E_INVALIDARG;
        if (state_ != State::Initialized || rows_)
            return WINCODEC_ERR_WRONGSTATE;
        *f = fmt_.answer(*f);
        frame_.format = *f;
        formatSet_ = true;
        return com::S_OK;
    }
    HRESULT SetPalette(Palette* p) override
    {
        if (!p)
            return com::E_INVALIDARG;
        if (state_ != State::Initialized)
            return WINCODEC_ERR_WRONGSTATE;
        // Replaces the earlier palette even when the new one is empty. This may also happen after
        // rows are written, since those hold only indices.
        frame_.palette = paletteColors(p);
        return frame_.palette.empty() ? WINCODEC_ERR_PALETTEUNAVAILABLE : com::S_OK;
    }
    HRESULT WritePixels(uint32_t lines, uint32_t stride, uint32_t bufferSize, const uint8_t* px) override;
    HRESULT Commit() override;

private:
    // Moves forward only; a committed frame refuses every further setter, row or Commit.
    enum class State { Created, Initialized, Committed };
    Encoder* owner_;
    const EncoderFormat& fmt_;
    com::ComPtr<PropertyBag> bag_;
    State state_ = State::Created;
    bool formatSet_ = false;
    // Rows gathered so far, never more than the height; nonzero also locks the size and pixel
    // format.
    uint32_t rows_ = 0;
    EncodedFrame frame_;
};

class Encoder : public com::Unknown<BitmapEncoder> {
public:
    explicit Encoder(const EncoderFormat& f) : fmt_(f) {}

    HRESULT Initialize(Stream* stream, WICBitmapEncoderCacheOption) override
    {
        if (!stream)
            return com::E_INVALIDARG;
        if (stream_)
            return WINCODEC_ERR_WRONGSTATE;
        // attach adopts a reference without adding one, so the encoder takes its own first.
        stream->AddRef();
        stream_ = com::ComPtr<Stream>::attach(stream);
        return com::S_OK;
    }
    HRESULT GetContainerFormat(Guid* f) override
    {
        if (!f)
            return com::E_POINTER;
        *f = *fmt_.container;
        return com::S_OK;
    }
    HRESULT SetPalette(Palette* p) override
    {
        if (!p)
            return com::E_INVALIDARG;
        // The fallback for indexed frames that bring no palette of their own.
        palette_ = paletteColors(p);
        return palette_.empty() ? WINCODEC_ERR_PALETTEUNAVAILABLE : com::S_OK;
    }
    HRESULT CreateNewFrame(FrameEncode** frame, PropertyBag** options) override
    {
        if (!frame)
            return com::E_POINTER;
        *frame = nullptr;
        if (options)
            *options = nullptr;
        if (!stream_ || committed_ || openFrame_)
            return WINCODEC_ERR_WRONGSTATE;
        // frames_ holds committed frames only, so a single-frame format still accepts a new frame
        // after one was abandoned.
        if (!fmt_.multiFrame && !frames_.empty())
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        com::ComPtr<PropertyBag> bag = createPropertyBag();
        openFrame_ = true;
        *frame = new Frame(this, fmt_, bag);
        if (options)
            *options = bag.detach();
        return com::S_OK;
    }
    HRESULT Commit() override
    {
        if (!stream_ || committed_ || openFrame_ || frames_.empty())
            return WINCODEC_ERR_WRONGSTATE;
        // Set before writing, so a failed write cannot be repeated on a partly written stream.
        committed_ = true;
        return fmt_.write(stream_.get(), frames_);
    }

    const std::vector<uint32_t>& palette() const { return palette_; }
    // Null means the frame was abandoned: nothing is stored, but the encoder is free to open
    // another.
    void frameDone(EncodedFrame* f)
    {
        if (f)
            frames_.push_back(std::move(*f));
        openFrame_ = false;
    }

private:
    const EncoderFormat& fmt_;
    com::ComPtr<Stream> stream_;
    std::vector<uint32_t> palette_;
    std::vector<EncodedFrame> frames_;
    bool openFrame_ = false;
    bool committed_ = false;
};

Frame::Frame(Encoder* owner, const EncoderFormat& fmt, com::ComPtr<PropertyBag> bag)
    : owner_(owner), fmt_(fmt), bag_(std::move(bag))
{
    owner_->AddRef();
}

Frame::~Frame()
{
    // A committed frame has already reported itself. Reporting again would clear openFrame_ while
    // a later frame may be open.
    if (state_ != State::Committed)
        owner_->frameDone(nullptr);
    owner_->Release();
}

HRESULT Frame::WritePixels(uint32_t lines, uint32_t stride, uint32_t bufferSize, const uint8_t* px)
{
    if (state_ != State::Initialized || !frame_.width || !formatSet_)
        return WINCODEC_ERR_WRONGSTATE;
    if (!px || !lines)
        return com::E_INVALIDARG;
    if (isIndexed(frame_.format) && frame_.palette.empty() && owner_->palette().empty())
        return WINCODEC_ERR_PALETTEUNAVAILABLE;
    if (lines > frame_.height - rows_)
        return WINCODEC_ERR_CODECTOOMANYSCANLINES;
    // Rounded up to whole bytes: 10 pixels at 1 bit take 2 bytes.
    uint64_t rowBytes = (static_cast<uint64_t>(frame_.width) * bitsPerPixel(frame_.format) + 7) / 8;
    // The last row needs no stride padding: two rows of 9 bytes at stride 12 need 21 bytes, not
    // 24.
    if (stride < rowBytes || bufferSize < static_cast<uint64_t>(lines - 1) * stride + rowBytes)
        return com::E_INVALIDARG;
    // The whole picture is allocated at the first write. If memory runs out, rows_ stays 0 and the
    // size can still be changed.
    if (!rows_) {
        frame_.rowBytes = static_cast<size_t>(rowBytes);
        try {
            frame_.pixels.resize(frame_.rowBytes * frame_.height);
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
    }
    // Drops the caller's padding; stored rows lie exactly rowBytes apart, and successive calls
    // append below each other.
    for (uint32_t i = 0; i < lines; ++i)
        std::memcpy(frame_.pixels.data() + (rows_ + i) * frame_.rowBytes,
                    px + static_cast<size_t>(i) * stride, frame_.rowBytes);
    rows_ += lines;
    return com::S_OK;
}

HRESULT Frame::Commit()
{
    // Every row must have been written; the test of rows_ also refuses a frame whose size was
    // never set, where both counts are 0.
    if (state_ != State::Initialized || rows_ != frame_.height || !rows_)
        return WINCODEC_ERR_WRONGSTATE;
    if (isIndexed(frame_.format)) {
        // The frame's own palette wins over the encoder's, which is copied in so that the writer
        // finds the colours in the frame.
        if (frame_.palette.empty())
            frame_.palette = owner_->palette();
        if (frame_.palette.empty())
            return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
    state_ = State::Committed;
    owner_->frameDone(&frame_);
    return com::S_OK;
}

} // namespace

// The encoder keeps a reference to format, not a copy, so format must outlive it and its frames.
HRESULT createEncoder(const EncoderFormat& format, BitmapEncoder** encoder)
{
    if (!encoder)
        return com::E_POINTER;
    *encoder = new (std::nothrow) Encoder(format);
    return *encoder ? com::S_OK : com::E_OUTOFMEMORY;
}

} // namespace wic

namespace wic {

Guid answerLossless(const Guid& r)
{
    if (r == GUID_WICPixelFormat8bppIndexed || r == GUID_WICPixelFormat8bppGray || r == GUID_WICPixelFormat32bppBGR
        || r == GUID_WICPixelFormat32bppBGRA || r == GUID_WICPixelFormat32bppPBGRA)
        return r;
    if (r == GUID_WICPixelFormat8bppAlpha)
        return GUID_WICPixelFormat8bppGray;
    if (r == GUID_WICPixelFormat24bppRGB || r == GUID_WICPixelFormat24bppBGR || r == GUID_WICPixelFormat16bppBGR555
        || r == GUID_WICPixelFormat16bppBGR565)
        return GUID_WICPixelFormat24bppBGR;
    // Also reached by the 1, 2 and 4 bit indexed formats, whose callers must then supply 32-bit
    // pixels.
    return GUID_WICPixelFormat32bppBGRA;
}

// out must have room for width x 4 bytes.
void frameRowToBgra(const EncodedFrame& f, uint32_t y, uint8_t* out)
{
    convertRow(f.format, f.row(y), 0, f.width, f.palette.data(), static_cast<uint32_t>(f.palette.size()),
               GUID_WICPixelFormat32bppBGRA, out);
}

} // namespace wic
