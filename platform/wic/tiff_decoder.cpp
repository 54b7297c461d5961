// TIFF decoder of the imaging layer on libtiff: every directory is a frame. Creating the
// decoder walks the directory chain once for the count and each page's size; a frame keeps
// only its directory number and decodes its page when pixels are asked for, so a long
// document costs nothing per page until it is shown. Pages come out of libtiff's RGBA
// reader (every photometric it knows, premultiplied), straight into the caller's buffer when
// the whole page is asked for; grey and RGB pages of 12-, 16- or 32-bit integer samples that
// reader refuses, and of 16-, 32- or 64-bit floats, come from libtiff's raw scan lines,
// converted here. Rows come in stored order; the Orientation tag is not applied.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <tiffio.h>

#include "platform/wic/formats.h"
#include "platform/wic/messages.h"

namespace wic {

namespace {

struct MemFile {
    const uint8_t* data;
    toff_t size;
    toff_t pos;
};

tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n)
{
    MemFile* f = static_cast<MemFile*>(h);
    if (n < 0 || f->pos >= f->size)
        return 0;
    toff_t avail = f->size - f->pos;
    toff_t k = static_cast<toff_t>(n) < avail ? static_cast<toff_t>(n) : avail;
    std::memcpy(buf, f->data + f->pos, static_cast<size_t>(k));
    f->pos += k;
    return static_cast<tsize_t>(k);
}
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence)
{
    MemFile* f = static_cast<MemFile*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return static_cast<toff_t>(-1);
    // libtiff passes negative moves as wrapped unsigned values.
    toff_t np = base + off;
    if (np > std::numeric_limits<toff_t>::max() / 2)
        return static_cast<toff_t>(-1);
    f->pos = np;
    return np;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->size; }
int memMap(thandle_t h, tdata_t* base, toff_t* size)
{
    MemFile* f = static_cast<MemFile*>(h);
    *base = const_cast<uint8_t*>(f->data);
    *size = f->size;
    return 1;
}
void memUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff's texts go to the message log of the decode, never to stderr.
int errorHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap)
{
    std::string text = formatMessage(fmt, ap);
    reportMessage("libtiff", module && *module && std::strcmp(module, "memory") != 0 ? std::string(module) + ": " + text : text);
    return 1;
}

int warningHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap)
{
    std::string text = formatMessage(fmt, ap);
    reportMessage("libtiff warning", module && *module && std::strcmp(module, "memory") != 0 ? std::string(module) + ": " + text : text);
    return 1;
}

// An open libtiff handle over the bytes, closed when it goes.
class TiffHandle {
public:
    TiffHandle(const uint8_t* data, size_t size) : mem_{data, static_cast<toff_t>(size), 0}
    {
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(opts, errorHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, warningHandler, nullptr);
        // No single allocation of the library above 1 GiB, whatever a header claims.
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(1) << 30);
        tif_ = TIFFClientOpenExt("memory", "r", &mem_, memRead, memWrite, memSeek, memClose,
                                 memSize, memMap, memUnmap, opts);
        TIFFOpenOptionsFree(opts);
    }
    ~TiffHandle()
    {
        if (tif_)
            TIFFClose(tif_);
    }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    TIFF* get() const { return tif_; }

private:
    MemFile mem_;
    TIFF* tif_ = nullptr;
};

struct PageInfo {
    uint16_t directory;
    uint32_t width;
    uint32_t height;
    double dpiX;
    double dpiY;
};

// IEEE 754 binary16 (the byte order already undone by libtiff).
double halfToDouble(uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const double mantissa = h & 0x3FF;
    double v;
    if (exponent == 0)
        v = std::ldexp(mantissa, -24); // subnormal
    else if (exponent == 31)
        v = mantissa != 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        v = std::ldexp(1024.0 + mantissa, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// CIELab relative to its white (taken as D50) to 8-bit sRGB, with the white adapted to
// sRGB's D65 (the Bradford-adapted D50 matrix), so the white of the page is the display's.
void labToSrgb(double l, double a, double b, uint8_t rgb[3])
{
    auto finv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double fy = (l + 16) / 116;
    const double x = 0.9642 * finv(fy + a / 500), y = finv(fy), z = 0.8249 * finv(fy - b / 200);
    const double linear[3] = {3.1338561 * x - 1.6168667 * y - 0.4906146 * z,
                              -0.9787684 * x + 1.9161415 * y + 0.0334540 * z,
                              0.0719453 * x - 0.2289914 * y + 1.4052427 * z};
    for (int k = 0; k < 3; ++k) {
        const double v = linear[k] <= 0 ? 0 : linear[k] >= 1 ? 1 : linear[k];
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        rgb[k] = uint8_t(e * 255 + 0.5 > 255 ? 255 : e * 255 + 0.5);
    }
}

PageInfo readPage(TIFF* tif, uint16_t dir)
{
    PageInfo p{dir, 0, 0, 96, 96};
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    float rx = 0, ry = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry) && rx > 0
        && ry > 0 && unit != RESUNIT_NONE) {
        double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        p.dpiX = rx * f;
        p.dpiY = ry * f;
    }
    return p;
}

class TiffFrame : public StillFrame {
public:
    TiffFrame(const DecoderSource& src, const PageInfo& page)
        : StillFrame(page.width, page.height, page.dpiX, page.dpiY), src_(src), page_(page)
    {
    }

    HRESULT GetPixelFormat(Guid* f) override
    {
        if (!f)
            return com::E_POINTER;
        *f = GUID_WICPixelFormat32bppPBGRA;
        return com::S_OK;
    }

    HRESULT CopyPixels(const WICRect* rect, uint32_t stride, uint32_t bufferSize, uint8_t* buffer) override
    {
        WICRect r;
        HRESULT hr = checkCopyArgs(page_.width, page_.height, rect, 32, stride, bufferSize, buffer, &r);
        if (com::failed(hr))
            return hr;
        return decode(r, stride, buffer, false);
    }

    HRESULT copyPixelsAs(const Guid& format, const WICRect& r, uint32_t stride, uint32_t, uint8_t* buffer) override
    {
        if (format == GUID_WICPixelFormat32bppBGRA)
            return decode(r, stride, buffer, true);
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }

private:
    HRESULT decode(const WICRect& r, uint32_t stride, uint8_t* buffer, bool straight)
    {
        TiffHandle h(src_.data, src_.size);
        TIFF* tif = h.get();
        if (!tif || !TIFFSetDirectory(tif, page_.directory))
            return WINCODEC_ERR_BADIMAGE;
        char msg[1024];
        // libtiff's RGBA reader takes 16-bit floats for 16-bit integers, so float pages never
        // go to it; its CIELab conversion takes the D50 white through the sRGB matrix
        // unadapted (white comes out yellow), so CIELab pages are converted here when they can
        // be, and go to it only otherwise.
        uint16_t sampleFormat = SAMPLEFORMAT_UINT, photometric = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        const bool own = sampleFormat == SAMPLEFORMAT_IEEEFP || photometric == PHOTOMETRIC_CIELAB;
        if (own || !TIFFRGBAImageOK(tif, msg)) {
            // Samples libtiff's RGBA reader does not take (12-bit, 32-bit integers, floats)
            // are read raw through libtiff and converted here.
            const HRESULT raw = decodeRawSamples(tif, r, stride, buffer, straight);
            if (raw == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT && sampleFormat == SAMPLEFORMAT_IEEEFP) {
                reportMessage("libtiff", "floating-point samples of this layout are not supported");
                return raw;
            }
            if (raw != WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT)
                return raw;
            if (!own || !TIFFRGBAImageOK(tif, msg)) {
                reportMessage("libtiff", msg);
                return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
            }
        }
        const bool whole = r.X == 0 && r.Y == 0 && static_cast<uint32_t>(r.Width) == page_.width
                           && static_cast<uint32_t>(r.Height) == page_.height;
        const bool inPlace = whole && stride == page_.width * 4u;
        std::vector<uint32_t> tmp;
        uint32_t* raster = reinterpret_cast<uint32_t*>(buffer);
        if (!inPlace) {
            uint64_t n = static_cast<uint64_t>(page_.width) * page_.height;
            if (n > (static_cast<uint64_t>(1) << 28))
                return com::E_OUTOFMEMORY;
            try {
                tmp.resize(static_cast<size_t>(n));
            } catch (const std::bad_alloc&) {
                return com::E_OUTOFMEMORY;
            }
            raster = tmp.data();
        }
        // Rows in stored order, as for every other container: the Orientation tag is metadata
        // and is not applied here (asking for the file's own orientation makes libtiff flip
        // nothing).
        uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
            orientation = ORIENTATION_TOPLEFT;
        if (!TIFFReadRGBAImageOriented(tif, page_.width, page_.height, raster, orientation, 1))
            return WINCODEC_ERR_BADSTREAMDATA;
        for (int32_t y = 0; y < r.Height; ++y) {
            uint8_t* dst = buffer + static_cast<size_t>(y) * stride;
            if (!inPlace)
                std::memcpy(dst, raster + static_cast<size_t>(r.Y + y) * page_.width + r.X,
                            static_cast<size_t>(r.Width) * 4);
            swapRedBlueRow(dst, static_cast<uint32_t>(r.Width));
            if (straight)
                unpremultiplyRow(dst, dst, static_cast<uint32_t>(r.Width));
        }
        return com::S_OK;
    }

    // Grey or RGB pages, one plane, stripped, with optional alpha as the last sample, whose
    // samples are unsigned integers of 12, 16 or 32 bits or IEEE floats of 16, 32 or 64 bits,
    // and CIELab pages of 8 or 16 bits: libtiff undoes compression and predictor and hands
    // over the raw scan lines. Integers are scaled from their full range to 8 bits; floats are
    // taken as 0..1 when no sample of the page exceeds 1, else as 0..255, clamped either way.
    // Rows in stored order.
    HRESULT decodeRawSamples(TIFF* tif, const WICRect& r, uint32_t stride, uint8_t* buffer, bool straight)
    {
        uint16_t bps = 0, spp = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        const bool lab = photometric == PHOTOMETRIC_CIELAB;
        const uint32_t colours = grey ? 1 : 3;
        const bool ints = format == SAMPLEFORMAT_UINT && (bps == 12 || bps == 16 || bps == 32);
        const bool floats = format == SAMPLEFORMAT_IEEEFP && (bps == 16 || bps == 32 || bps == 64);
        const bool labSamples = (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT) && (bps == 8 || bps == 16);
        if (lab ? !labSamples : ((!grey && photometric != PHOTOMETRIC_RGB) || (!ints && !floats)))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        if (TIFFIsTiled(tif) || (spp != colours && spp != colours + 1) || (planar != PLANARCONFIG_CONTIG && spp > 1))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        const uint32_t w = page_.width;
        const tmsize_t lineBytes = TIFFScanlineSize(tif);
        if (lineBytes <= 0 || uint64_t(lineBytes) * 8 < uint64_t(w) * spp * bps)
            return WINCODEC_ERR_BADIMAGE;
        std::vector<uint8_t> line;
        std::vector<double> values;
        try {
            line.resize(size_t(lineBytes));
            values.resize(size_t(w) * spp);
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
        auto sample = [&](size_t i) -> double {
            const uint8_t* p = line.data();
            switch (bps) {
            case 12: {
                const size_t bit = i * 12;
                const uint32_t two = (uint32_t(p[bit / 8]) << 8) | p[bit / 8 + 1];
                return double((two >> (4 - bit % 8)) & 0xFFF) / 4095.0;
            }
            case 16: {
                uint16_t v;
                std::memcpy(&v, p + 2 * i, 2);
                return floats ? halfToDouble(v) : v / 65535.0;
            }
            case 32:
                if (floats) {
                    float f;
                    std::memcpy(&f, p + 4 * i, 4);
                    return double(f);
                } else {
                    uint32_t v;
                    std::memcpy(&v, p + 4 * i, 4);
                    return v / 4294967295.0;
                }
            default: {
                double d;
                std::memcpy(&d, p + 8 * i, 8);
                return d;
            }
            }
        };
        // CIELab: L* unsigned over the full range of its bits, a* and b* signed (256 steps a
        // unit at 16 bits).
        auto labSample = [&](size_t i) -> double {
            const uint8_t* p = line.data();
            const bool lightness = i % spp == 0;
            if (bps == 8)
                return lightness ? p[i] * (100.0 / 255.0) : double(int8_t(p[i]));
            uint16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            return lightness ? v * (100.0 / 65535.0) : int16_t(v) / 256.0;
        };
        // Floats: one pass to learn the range the page uses.
        double scale = 255.0;
        if (floats) {
            double top = 0;
            for (uint32_t y = 0; y < page_.height; ++y) {
                if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                    return WINCODEC_ERR_BADSTREAMDATA;
                for (size_t i = 0; i < size_t(w) * spp; ++i)
                    if (sample(i) > top) // a NaN is not above anything
                        top = sample(i);
            }
            scale = top > 1.0 ? 1.0 : 255.0;
            // Strips are read in order again from the first.
            if (!TIFFSetDirectory(tif, page_.directory))
                return WINCODEC_ERR_BADIMAGE;
        } else {
            scale = 255.0;
        }
        auto to8 = [&](double v) -> uint8_t {
            v = v * scale;
            if (!(v > 0))
                return 0;
            return v >= 255 ? 255 : uint8_t(v + 0.5);
        };
        const uint32_t last = uint32_t(r.Y + r.Height);
        for (uint32_t y = 0; y < last; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                return WINCODEC_ERR_BADSTREAMDATA;
            if (y < uint32_t(r.Y))
                continue;
            uint8_t* out = buffer + size_t(y - uint32_t(r.Y)) * stride;
            for (int32_t i = 0; i < r.Width; ++i) {
                const size_t base = (size_t(r.X) + size_t(i)) * spp;
                uint8_t c[3];
                if (lab)
                    labToSrgb(labSample(base), labSample(base + 1), labSample(base + 2), c);
                for (uint32_t k = 0; k < colours && !lab; ++k) {
                    c[k] = to8(sample(base + k));
                    if (photometric == PHOTOMETRIC_MINISWHITE)
                        c[k] = uint8_t(255 - c[k]);
                }
                if (grey)
                    c[1] = c[2] = c[0];
                uint8_t* o = out + 4 * size_t(i);
                o[0] = c[2], o[1] = c[1], o[2] = c[0];
                o[3] = spp <= colours ? 255 : lab ? (bps == 8 ? line[base + colours] : uint8_t(sample(base + colours) * 255 + 0.5))
                                                   : to8(sample(base + colours));
            }
            if (!straight)
                premultiplyRow(out, uint32_t(r.Width));
        }
        return com::S_OK;
    }

    DecoderSource src_;
    PageInfo page_;
};

} // namespace

bool sniffTiff(const uint8_t* d, size_t n)
{
    if (n < 4)
        return false;
    bool le = d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0;
    bool be = d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43);
    return le || be;
}

HRESULT createTiffDecoder(const DecoderSource& source, BitmapDecoder** decoder)
{
    TiffHandle h(source.data, source.size);
    TIFF* tif = h.get();
    if (!tif)
        return WINCODEC_ERR_BADHEADER;
    com::ComPtr<FrameListDecoder> dec = com::ComPtr<FrameListDecoder>::attach(new FrameListDecoder(GUID_ContainerFormatTiff));
    uint32_t count = 0;
    do {
        PageInfo p = readPage(tif, static_cast<uint16_t>(count));
        if (!p.width || !p.height)
            break;
        dec->addFrame(com::ComPtr<FrameDecode>::attach(new TiffFrame(source, p)));
        ++count;
    } while (count < 65535 && TIFFReadDirectory(tif));
    if (count == 0)
        return WINCODEC_ERR_BADHEADER;
    *decoder = dec.detach();
    return com::S_OK;
}

bool tiffDataCanFill(const uint8_t* data, size_t size, uint32_t index)
{
    TiffHandle h(data, size);
    TIFF* tif = h.get();
    if (!tif || index > 65535 || !TIFFSetDirectory(tif, static_cast<tdir_t>(index)))
        return false;
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // The bytes of the strips or tiles that lie inside the file.
    uint64_t* counts = nullptr;
    uint64_t* offsets = nullptr;
    const bool tiled = TIFFIsTiled(tif) != 0;
    if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !counts || !offsets)
        return false;
    const uint64_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t stored = 0;
    for (uint64_t i = 0; i < chunks; ++i) {
        if (offsets[i] < size)
            stored += std::min<uint64_t>(counts[i], size - offsets[i]);
    }
    const uint64_t raw = (uint64_t(width) * bits * samples + 7) / 8 * height;
    switch (compression) {
    case COMPRESSION_NONE:
        return stored >= raw;
    case COMPRESSION_PACKBITS:
        return stored * 64 >= raw;
    case COMPRESSION_LZW:
        // A full code table can go on repeating its longest string, some 3800 bytes in 12 bits.
        return stored * 4096 >= raw;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return stored * 1032 >= raw;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return stored * 8 * 64 >= uint64_t(width) * height;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return stored * 8 >= height;
    default:
        return stored * 32768 >= raw;
    }
}

} // namespace wic
