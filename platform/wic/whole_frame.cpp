// WholeFrame: the whole-picture decode shared by the small formats (see codec_support.h).
#include <cstring>
#include <new>
#include <vector>

#include "platform/wic/codec_support.h"

namespace wic {

// Serves any rectangle of a picture whose decodeAll produces only the whole of it, as 4-byte
// pixels. CopyPixels and copyPixelsAs both end in copy, which decodes, cuts out the rectangle and
// premultiplies on request. No pixels are kept between calls, so each copy decodes again.
HRESULT WholeFrame::GetPixelFormat(Guid* f)
{
    if (!f)
        return com::E_POINTER;
    *f = alpha_ ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR;
    return com::S_OK;
}

HRESULT WholeFrame::CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize, uint8_t* buffer)
{
    WICRect r;
    HRESULT hr = checkCopyArgs(width_, height_, rect, 32, stride, bufferSize, buffer, &r);
    if (com::failed(hr))
        return hr;
    return copy(r, stride, buffer, false);
}

HRESULT WholeFrame::copyPixelsAs(const Guid& format, const WICRect& r, uint32_t stride, uint32_t, uint8_t* buffer)
{
    // alpha_ is false for an opaque frame, which then skips the premultiply pass.
    if (format == GUID_WICPixelFormat32bppPBGRA)
        return copy(r, stride, buffer, alpha_);
    if (format == GUID_WICPixelFormat32bppBGRA)
        return copy(r, stride, buffer, false);
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
}

HRESULT WholeFrame::copy(const WICRect& r, uint32_t stride, uint8_t* buffer, bool premultiply)
{
    const bool whole = r.X == 0 && r.Y == 0 && uint32_t(r.Width) == width_ && uint32_t(r.Height) == height_;
    HRESULT hr;
    if (whole) {
        // The full picture goes straight into the caller's buffer at the caller's stride, with no
        // second image.
        hr = decodeAll(buffer, stride);
    } else {
        std::vector<uint8_t> all;
        try {
            all.resize(size_t(width_) * height_ * 4);
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
        // Rows of the temporary image are packed, so in a frame 100 pixels wide a rectangle at X
        // 10, Y 2 starts at byte (2 * 100 + 10) * 4 = 840.
        hr = decodeAll(all.data(), size_t(width_) * 4);
        if (com::succeeded(hr))
            for (int32_t y = 0; y < r.Height; ++y)
                std::memcpy(buffer + size_t(y) * stride, all.data() + (size_t(r.Y + y) * width_ + uint32_t(r.X)) * 4,
                            size_t(r.Width) * 4);
    }
    if (com::failed(hr))
        return hr;
    if (premultiply)
        for (int32_t y = 0; y < r.Height; ++y)
            premultiplyRow(buffer + size_t(y) * stride, uint32_t(r.Width));
    return com::S_OK;
}

} // namespace wic
