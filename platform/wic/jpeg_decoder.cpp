// JPEG decoder of the imaging layer on libjpeg-turbo. Creating the decoder reads the header
// only; every CopyPixels runs a fresh decompression straight into the caller's rows
// (BGRA, RGBA or BGR output of libjpeg-turbo), skipping the rows above the rectangle. CMYK and YCCK
// files come out as 32bppCMYK with 0 meaning no ink (Adobe files store the inks inverted).
// A file that ends early fails instead of showing a half-grey picture.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/wic/formats.h"
#include "platform/wic/jpeg_limits_lib.h"
#include "platform/system/environment.h"
#include "platform/wic/messages.h"

namespace wic {

namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool truncated;
    bool quiet;  // nothing reported: a band's decode, whose failure the caller redoes
    bool warned; // any warning at all
};

void report(j_common_ptr cinfo, const char* library)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    reportMessage(library, text);
}

void onError(j_common_ptr cinfo)
{
    ErrorMgr* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
    if (!e->quiet)
        report(cinfo, "libjpeg");
    longjmp(e->jump, 1);
}

// Warnings (level -1) go to the message log; trace messages (level >= 0) are dropped.
void onMessage(j_common_ptr cinfo, int level)
{
    ErrorMgr* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
    if (level >= 0)
        return;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        e->truncated = true;
    e->warned = true;
    if (!e->quiet)
        report(cinfo, "libjpeg warning");
}

struct JpegInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    bool adobe = false;
    double dpiX = 96;
    double dpiY = 96;
};

// One decompression over the file's bytes; all libjpeg calls go through run(), which
// catches the library's error exit.
class Decompress {
public:
    Decompress(const uint8_t* data, size_t size, bool quiet = false)
    {
        std::memset(&err_, 0, sizeof err_);
        err_.quiet = quiet;
        cinfo_.err = jpeg_std_error(&err_.pub);
        err_.pub.error_exit = onError;
        err_.pub.emit_message = onMessage;
        jpeg_create_decompress(&cinfo_);
        jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
        applyJpegLimits(&cinfo_, &limits_, &err_.jump);
    }
    ~Decompress() { jpeg_destroy_decompress(&cinfo_); }
    Decompress(const Decompress&) = delete;
    Decompress& operator=(const Decompress&) = delete;

    jpeg_decompress_struct* operator->() { return &cinfo_; }
    jpeg_decompress_struct* get() { return &cinfo_; }
    bool truncated() const { return err_.truncated; }
    // After the header: the frame's blocks against the data, and with `memory` its
    // coefficients against the working-memory limit (exits like a libjpeg error).
    void checkFrame(const uint8_t* data, size_t size, bool memory) { checkJpegFrame(&cinfo_, &limits_, data, size, memory); }
    bool warned() const { return err_.warned; }

    // Calls f(cinfo) with libjpeg's errors turned into false. f must not own objects with
    // destructors across library calls (the jump skips them).
    template <class F>
    bool run(F&& f)
    {
        if (setjmp(err_.jump))
            return false;
        f(&cinfo_);
        return !err_.truncated;
    }
    // run() that lets data ending early through (libjpeg then decodes what there is and fills
    // the rest); only the library's error exit is false.
    template <class F>
    bool runToTheEnd(F&& f)
    {
        if (setjmp(err_.jump))
            return false;
        f(&cinfo_);
        return true;
    }

private:
    jpeg_decompress_struct cinfo_;
    ErrorMgr err_;
    JpegLimitGuard limits_;
};

bool readInfo(const uint8_t* data, size_t size, JpegInfo* info)
{
    Decompress d(data, size);
    bool ok = d.run([&](j_decompress_ptr c) {
        jpeg_read_header(c, TRUE);
        // A header claiming more than its data can fill is damaged, and so are thousands of
        // scans; the memory its coefficients need is a matter for a decode (a huge picture
        // may be shown smaller).
        d.checkFrame(data, size, false);
        info->width = c->image_width;
        info->height = c->image_height;
        info->components = c->num_components;
        info->space = c->jpeg_color_space;
        info->adobe = c->saw_Adobe_marker;
        if (c->saw_JFIF_marker && c->X_density && c->Y_density) {
            double f = c->density_unit == 1 ? 1.0 : c->density_unit == 2 ? 2.54 : 0.0;
            if (f > 0) {
                info->dpiX = c->X_density * f;
                info->dpiY = c->Y_density * f;
            }
        }
    });
    return ok && info->width && info->height;
}

bool isCmyk(const JpegInfo& i)
{
    return i.space == JCS_CMYK || i.space == JCS_YCCK;
}

class JpegFrame : public StillFrame {
public:
    JpegFrame(const DecoderSource& src, const JpegInfo& info)
        : StillFrame(info.width, info.height, info.dpiX, info.dpiY), src_(src), info_(info)
    {
    }

    HRESULT GetPixelFormat(Guid* f) override
    {
        if (!f)
            return com::E_POINTER;
        *f = isCmyk(info_) ? GUID_WICPixelFormat32bppCMYK
             : info_.components == 1 ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
        return com::S_OK;
    }

    HRESULT CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize, uint8_t* buffer) override
    {
        Guid native;
        GetPixelFormat(&native);
        WICRect r;
        HRESULT hr = checkCopyArgs(info_.width, info_.height, rect, bitsPerPixel(native), stride,
                                   bufferSize, buffer, &r);
        if (com::failed(hr))
            return hr;
        J_COLOR_SPACE out = isCmyk(info_) ? JCS_CMYK : info_.components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
        return decode(out, 1, r, stride, buffer);
    }

    HRESULT copyPixelsAs(const Guid& format, const WICRect& r, uint32_t stride, uint32_t, uint8_t* buffer) override
    {
        if (isCmyk(info_))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT; // the converter works from 32bppCMYK rows
        const bool rgba = format == GUID_WICPixelFormat32bppRGBA;
        if (format != GUID_WICPixelFormat32bppPBGRA && format != GUID_WICPixelFormat32bppBGRA
            && format != GUID_WICPixelFormat32bppBGR && !rgba)
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        // Opaque pixels: premultiplied and straight BGRA are the same bytes, and RGBA is
        // libjpeg-turbo's other byte order. Big pictures with restart markers decode on
        // several threads (jpeg_bands.cpp), and so do those without (jpeg_scan_bands.cpp).
        const bool whole = r.X == 0 && r.Y == 0 && static_cast<uint32_t>(r.Width) == info_.width
                           && static_cast<uint32_t>(r.Height) == info_.height
                           && (info_.components == 3 || info_.components == 1)
                           && uint64_t(info_.width) * info_.height >= bandDecodeMinPixels();
        const unsigned threads = std::min(6u, sys::usableCores());
        const J_COLOR_SPACE space = rgba ? JCS_EXT_RGBA : JCS_EXT_BGRA;
        if (whole && info_.components == 3
            && decodeJpegBands(src_.data, src_.size, info_.width, info_.height, stride, buffer, threads, space))
            return com::S_OK;
        if (whole && decodeJpegScanBands(src_.data, src_.size, space, 8, stride, buffer, threads))
            return com::S_OK;
        return decode(space, 1, r, stride, buffer);
    }

    HRESULT GetClosestSize(uint32_t* w, uint32_t* h) override
    {
        if (!w || !h)
            return com::E_POINTER;
        uint32_t denom = denomFor(*w, *h);
        *w = scaled(info_.width, denom);
        *h = scaled(info_.height, denom);
        return com::S_OK;
    }

    HRESULT CopyScaledPixels(uint32_t w, uint32_t h, const Guid& format, uint32_t stride,
                             uint32_t bufferSize, uint8_t* buffer) override
    {
        uint32_t denom = 0;
        // Accepts just the sizes that the four scales produce. On tiny pictures several
        // denominators round to the same size and the largest wins: 1 x 1 ends with 8.
        for (uint32_t d : {1u, 2u, 4u, 8u})
            if (scaled(info_.width, d) == w && scaled(info_.height, d) == h)
                denom = d;
        if (!denom)
            return com::E_INVALIDARG;
        if (!canConvertPixels(GUID_WICPixelFormat32bppBGRA, format))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        WICRect r;
        HRESULT hr = checkCopyArgs(w, h, nullptr, 32, stride, bufferSize, buffer, &r);
        if (com::failed(hr))
            return hr;
        if (isCmyk(info_))
            return decode(JCS_CMYK, denom, r, stride, buffer, &format);
        return decode(JCS_EXT_BGRA, denom, r, stride, buffer);
    }

private:
    // Rounds up as libjpeg does for its output size: 1001 at 1/8 gives (1001 + 7) / 8 = 126.
    static uint32_t scaled(uint32_t v, uint32_t denom) { return (v + denom - 1) / denom; }
    uint32_t denomFor(uint32_t w, uint32_t h) const
    {
        // Finds the strongest reduction that is still no smaller than w x h in both directions.
        // For 1000 x 800 and a wish of 300 x 200, 2 gives 500 x 400 and fits, 4 gives 250 x 200
        // and is too narrow, so 2 is answered.
        uint32_t best = 1;
        for (uint32_t d : {2u, 4u, 8u})
            if (scaled(info_.width, d) >= w && scaled(info_.height, d) >= h)
                best = d;
        return best;
    }

    // Decodes rows r.Y .. r.Y + r.Height - 1, columns r.X .. at scale 1/denom into buffer.
    // For CMYK output with a 32-bit target (`convertTo`), rows are converted on the way.
    HRESULT decode(J_COLOR_SPACE out, uint32_t denom, const WICRect& r, uint32_t stride,
                   uint8_t* buffer, const Guid* convertTo = nullptr)
    {
        int bpp = out == JCS_GRAYSCALE ? 1 : out == JCS_EXT_BGR ? 3 : 4;
        std::vector<uint8_t> row;
        uint32_t outWidth = 0;
        bool shortRead = false;
        Decompress d(src_.data, src_.size);
        // Everything that may jump stays inside run(); the vector is sized before.
        bool ok = d.run([&](j_decompress_ptr c) {
            jpeg_read_header(c, TRUE);
            d.checkFrame(src_.data, src_.size, true);
            c->out_color_space = out;
            c->scale_num = 1;
            c->scale_denom = denom;
            jpeg_calc_output_dimensions(c);
            outWidth = c->output_width;
        });
        if (!ok || outWidth < static_cast<uint32_t>(r.X + r.Width))
            return d.truncated() ? WINCODEC_ERR_BADSTREAMDATA : WINCODEC_ERR_BADIMAGE;
        // libjpeg writes whole rows: straight into the caller's rows only when they are whole.
        const bool direct = r.X == 0 && static_cast<uint32_t>(r.Width) == outWidth && !convertTo;
        if (!direct)
            row.resize(static_cast<size_t>(outWidth) * bpp);
        // A file that ends early in its scans shows what it holds, as libjpeg gives it: the
        // rows past the cut (the missing scans of a progressive file) in its fill.
        ok = d.runToTheEnd([&](j_decompress_ptr c) {
            jpeg_start_decompress(c);
            if (r.Y > 0)
                jpeg_skip_scanlines(c, static_cast<JDIMENSION>(r.Y));
            JSAMPROW rows[16];
            int32_t y = 0;
            while (y < r.Height) {
                int n = 0;
                if (direct) {
                    for (; n < 16 && y + n < r.Height; ++n)
                        rows[n] = buffer + static_cast<size_t>(y + n) * stride;
                } else {
                    rows[0] = row.data();
                    n = 1;
                }
                JDIMENSION got = jpeg_read_scanlines(c, rows, static_cast<JDIMENSION>(n));
                if (got == 0)
                    break;
                if (!direct) {
                    uint8_t* dst = buffer + static_cast<size_t>(y) * stride;
                    const uint8_t* from = row.data() + static_cast<size_t>(r.X) * bpp;
                    if (out == JCS_CMYK && info_.adobe)
                        for (size_t i = 0; i < row.size(); ++i)
                            row[i] = static_cast<uint8_t>(255 - row[i]);
                    if (convertTo)
                        convertRow(GUID_WICPixelFormat32bppCMYK, from, 0, r.Width, nullptr, 0, *convertTo, dst);
                    else
                        std::memcpy(dst, from, static_cast<size_t>(r.Width) * bpp);
                }
                y += static_cast<int32_t>(got);
            }
            shortRead = y < r.Height;
            jpeg_abort_decompress(c);
        });
        if (!ok || shortRead)
            return d.truncated() ? WINCODEC_ERR_BADSTREAMDATA : WINCODEC_ERR_BADIMAGE;
        if (direct && out == JCS_CMYK && info_.adobe)
            for (int32_t y = 0; y < r.Height; ++y) {
                uint8_t* p = buffer + static_cast<size_t>(y) * stride;
                for (int32_t i = 0; i < r.Width * 4; ++i)
                    p[i] = static_cast<uint8_t>(255 - p[i]);
            }
        return d.truncated() ? WINCODEC_S_INCOMPLETE : com::S_OK;
    }

    DecoderSource src_;
    JpegInfo info_;
};

} // namespace

bool decodeJpegStreamRows(const uint8_t* data, size_t size, int space, unsigned scaleNum, uint32_t skip,
                          uint32_t keep, uint8_t* rows, size_t stride)
{
    Decompress d(data, size, true);
    size_t rowBytes = 0;
    uint32_t outHeight = 0;
    bool ok = d.run([&](j_decompress_ptr c) {
        jpeg_read_header(c, TRUE);
        c->out_color_space = static_cast<J_COLOR_SPACE>(space);
        c->scale_num = scaleNum;
        c->scale_denom = 8;
        jpeg_calc_output_dimensions(c);
        rowBytes = size_t(c->output_width) * size_t(c->out_color_components);
        outHeight = c->output_height;
    });
    if (!ok || d.warned() || uint64_t(outHeight) < uint64_t(skip) + keep || stride < rowBytes)
        return false;
    std::vector<uint8_t> scratch(rowBytes);
    bool done = false;
    ok = d.run([&](j_decompress_ptr c) {
        jpeg_start_decompress(c);
        const uint32_t end = skip + keep;
        JSAMPROW batch[16];
        while (c->output_scanline < end && !d.warned()) {
            const uint32_t y = c->output_scanline;
            JDIMENSION n = 1;
            if (y < skip) {
                batch[0] = scratch.data();
            } else {
                for (n = 0; n < 16 && y + n < end; ++n)
                    batch[n] = rows + size_t(y - skip + n) * stride;
            }
            if (jpeg_read_scanlines(c, batch, n) == 0)
                break;
        }
        done = c->output_scanline >= end;
        jpeg_abort_decompress(c);
    });
    return ok && done && !d.warned();
}

bool sniffJpeg(const uint8_t* data, size_t size)
{
    // The size test comes first so that shorter input is never indexed. FF D8 marks the start of
    // the image and the next FF opens the following marker.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

HRESULT createJpegDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    JpegInfo info;
    if (!readInfo(source.data, source.size, &info))
        return WINCODEC_ERR_BADHEADER;
    return createOneFrameDecoder(GUID_ContainerFormatJpeg, new JpegFrame(source, info), decoder);
}

} // namespace wic
