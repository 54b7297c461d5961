// TIFF writer on libtiff: one page per frame, LZW-compressed; palette, grey, RGB and RGBA
// (straight or premultiplied alpha, as the frame gives it). The file is built in memory and
// written to the stream in one piece, because libtiff seeks back while it writes.
#include <cstring>
#include <limits>
#include <vector>

#include <tiffio.h>

#include "platform/wic/encoder.h"

namespace wic {

namespace {

// Lets libtiff treat a growable byte vector with a position as its file, and fills it one page at
// a time. writeTiff opens the handle over these callbacks, calls writePage for each frame until
// one fails, closes the handle and then copies the bytes out. The callbacks share one Growable
// through the handle pointer, so it has to outlive the TIFF object.
struct Growable {
    std::vector<uint8_t> bytes;
    toff_t pos = 0;
};

tsize_t gRead(thandle_t h, tdata_t buf, tsize_t n)
{
    Growable* g = static_cast<Growable*>(h);
    if (n <= 0 || g->pos >= g->bytes.size())
        return 0;
    size_t k = std::min<size_t>(static_cast<size_t>(n), g->bytes.size() - g->pos);
    std::memcpy(buf, g->bytes.data() + g->pos, k);
    g->pos += k;
    return static_cast<tsize_t>(k);
}
tsize_t gWrite(thandle_t h, tdata_t buf, tsize_t n)
{
    Growable* g = static_cast<Growable*>(h);
    if (n < 0)
        return -1;
    size_t end = g->pos + static_cast<size_t>(n);
    try {
        // Grows only when the write ends past the current size, so patching an earlier offset
        // keeps the length. After a seek beyond the end, resize fills the gap with zeros.
        if (end > g->bytes.size())
            g->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(g->bytes.data() + g->pos, buf, static_cast<size_t>(n));
    g->pos = end;
    return n;
}
toff_t gSeek(thandle_t h, toff_t off, int whence)
{
    Growable* g = static_cast<Growable*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? g->pos : g->bytes.size();
    toff_t np = base + off;
    // toff_t is unsigned, so a seek to before the start wraps to a huge value: position 4 moved by
    // -10 gives 2^64 - 6, which is rejected here with pos left unchanged.
    if (np > std::numeric_limits<toff_t>::max() / 2)
        return static_cast<toff_t>(-1);
    g->pos = np;
    return np;
}
int gClose(thandle_t) { return 0; }
toff_t gSize(thandle_t h) { return static_cast<Growable*>(h)->bytes.size(); }
int gMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void gUnmap(thandle_t, tdata_t, toff_t) {}
// A nonzero result marks the message as handled, which keeps libtiff from calling its global
// handlers.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool writePage(TIFF* tif, const EncodedFrame& f)
{
    const Guid& fmt = f.format;
    const bool indexed = fmt == GUID_WICPixelFormat8bppIndexed;
    const bool gray = fmt == GUID_WICPixelFormat8bppGray;
    const bool alpha = fmt == GUID_WICPixelFormat32bppBGRA || fmt == GUID_WICPixelFormat32bppPBGRA;
    const uint16_t spp = (indexed || gray) ? 1 : alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, indexed ? PHOTOMETRIC_PALETTE : gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(f.dpiX));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(f.dpiY));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The default strip size is worked out from the scanline size, so width, bits and samples per
    // pixel and the planar layout must be set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (alpha) {
        uint16_t extra = fmt == GUID_WICPixelFormat32bppPBGRA ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (indexed) {
        // At 8 bits per sample libtiff reads 256 entries from each array, so a shorter palette is
        // padded with black. It keeps its own copy, so the vectors may end with this block.
        std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
        for (size_t i = 0; i < f.palette.size() && i < 256; ++i) {
            // Colour map entries are 16 bits wide; multiplying by 257 spreads 0..255 over the full
            // range, so 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
            r[i] = static_cast<uint16_t>(((f.palette[i] >> 16) & 0xFF) * 257);
            g[i] = static_cast<uint16_t>(((f.palette[i] >> 8) & 0xFF) * 257);
            b[i] = static_cast<uint16_t>((f.palette[i] & 0xFF) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    std::vector<uint8_t> row(static_cast<size_t>(f.width) * spp);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* s = f.row(y);
        if (spp == 1) {
            std::memcpy(row.data(), s, f.width);
        } else {
            // Source and output pixel sizes can differ: 32-bit BGR is read every 4 bytes but
            // written every 3, so pixel 2 goes from offset 8 to offset 6.
            uint32_t step = bitsPerPixel(fmt) / 8;
            for (uint32_t x = 0; x < f.width; ++x) {
                const uint8_t* p = s + x * step;
                uint8_t* o = row.data() + x * spp;
                o[0] = p[2], o[1] = p[1], o[2] = p[0];
                if (alpha)
                    o[3] = p[3];
            }
        }
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}

HRESULT writeTiff(Stream* stream, const std::vector<EncodedFrame>& frames)
{
    Growable g;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("memory", "w", &g, gRead, gWrite, gSeek, gClose, gSize, gMap, gUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif)
        return com::E_OUTOFMEMORY;
    bool ok = true;
    for (const EncodedFrame& f : frames)
        if (!(ok = writePage(tif, f)))
            break;
    // Closing flushes what libtiff still holds, so g.bytes is complete only afterwards. It runs on
    // failure too, to free the handle.
    TIFFClose(tif);
    if (!ok)
        return WINCODEC_ERR_GENERIC_ERROR;
    return writeAll(stream, g.bytes.data(), g.bytes.size());
}

const EncoderFormat tiffFormat = {&GUID_ContainerFormatTiff, true, answerLossless, writeTiff};

} // namespace

HRESULT createTiffEncoder(BitmapEncoder** encoder)
{
    return createEncoder(tiffFormat, encoder);
}

} // namespace wic
