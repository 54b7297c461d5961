// The general-purpose backend: decodes every frame of a file into memory (the imaging layer
// for BMP, JPEG, PNG, TIFF, XMind, ICO, TGA, XBM, PCX and plain PBM, the Qt image reader for everything else
// and as the fallback) and serves frames, sizes, delays, upright copies, crops, scaled copies and saves.
#pragma once

#include <QImage>
#include <QImageReader>
#include <QVector>

#include <vector>

#include "backends/Limits.h"
#include "codec/base/ImageBase.h"
#include "platform/wic/wic.h"

class ImagePixmap : public ImageBase {
public:
    // The limits and their reasons are in backends/Limits.h.
    static constexpr qint64 PixelLimit = backendlimits::PixelLimit;
    static constexpr qint64 MaxReaderPixels = backendlimits::MaxReaderPixels;
    static constexpr qint64 MaxImageBytes = backendlimits::MaxImageBytes;
    static constexpr int frameWindow = backendlimits::FrameWindow;

    explicit ImagePixmap(ImageHost* owner);
    ~ImagePixmap() override;

    bool appendFrameData(const uchar* data, int width, int height, unsigned int byteCount) override;
    bool load(const ImageFormat* format) override;
    QSize frameSize(int frame) override;
    int frameCount() override;
    QPixmap pixmap(int frame, int maxWidth, int maxHeight) override;
    QImage image(int frame, int maxWidth, int maxHeight) override;
    bool saveAs(const ImageFormat* target, const QString& path, bool write) override;
    bool isEditable(bool forSaving) override;
    bool isUsable() override;
    bool isAnimated() override;
    int frameDelay(int frame) override;
    bool crop(const QRect& rect) override;
    bool resize(int width, int height, int transformMode) override;
    void setImage(const QImage& image) override;
    bool exportTo(const ImageFormat* target, const QString& path) override;

    // The facts of host's file as format, without decoding a pixel: format, size, downscaled
    // as load() would set them, the frame count of the container (factsFrameCount) and the
    // failures a header shows. False when the file cannot be shown.
    static bool readFacts(ImageHost* host, const ImageFormat* format);

    // Whether decodeRgba takes host's file: a JPEG the imaging layer reads, shown as stored
    // (its orientation turns nothing, not downscaled, within the pixel limit, no failure).
    static bool takesRgba(ImageHost* host, const ImageFormat* format);
    // Frame 0 of host's file (width x height) decoded straight into buffer as straight RGBA
    // bytes, rows `stride` apart: the pixels load() then image() give, in that byte order.
    // False when takesRgba does not hold or the decode fails (the caller then decodes as
    // load() does, which gives the failure its code and messages); a file that ends early
    // sets host->loaded.incomplete.
    static bool decodeRgba(ImageHost* host, const ImageFormat* format, uint8_t* buffer, int width, int height,
                           size_t stride, size_t bufferSize);

    void setAllowDownscale(bool allow) { allowDownscale = allow; }
    // Whether the JFIF density header of the file was read at load time.
    bool densityProbed() const { return probed; }

    // Reads the JFIF density header (units at offset 13, X and Y density at 14-17) when a JFIF
    // APP0 segment directly follows the start-of-image marker; false otherwise.
    static bool probeJfifDensity(const QString& path, unsigned char& units, unsigned char xDensity[2],
                                 unsigned char yDensity[2]);
    // The same over the file's first bytes.
    static bool probeJfifDensityBytes(const uchar* head, size_t size, unsigned char& units, unsigned char xDensity[2],
                                      unsigned char yDensity[2]);

    // The screen size the Qt reader downscales huge pictures to, keeping the aspect ratio
    // (integer arithmetic, truncating).
    static QSize downscaleTarget(const QSize& image, const QSize& screen);
    // A screen size used in place of the primary screen's for every later downscale (an
    // empty size returns to the primary screen): lets a benchmark on a platform whose screen
    // size is fixed ask for another screen's target through the same path.
    static void setScreenSize(const QSize& size);

    // The picture Qt's JPEG reader reads from these bytes when asked for `target` (its DCT
    // scale of M/8, then its smooth shrink to the exact size), decoded by the imaging layer
    // straight into 32-bit rows: the same pixels, format, density, text keys and colour
    // space. Null where that is not certain (not a clean three-component YCbCr file: grey,
    // CMYK, any libjpeg warning or error); the reader then reads the file as before.
    static QImage readJpegAtSize(const uchar* data, size_t size, const QSize& target);
    // Whether huge JPEGs shown at screen size go through readJpegAtSize (on unless switched
    // off; tests switch it off to compare with the reader's own result).
    static void setDirectJpegDecode(bool on);

    // What the reader allocates for a picture of this size in the pixel format it reports
    // (32 bits a pixel when it reports none).
    static qint64 readerBytes(QImageReader& reader, const QSize& size);
    // image reduced to target: nearest pixels in its own format, then smooth filtering.
    static QImage shrunk(const QImage& image, const QSize& target);

    // Whether a width x height frame is above PixelLimit (the product taken in 64 bits).
    static bool overPixelLimit(uint32_t width, uint32_t height)
    {
        return quint64(width) * quint64(height) > quint64(PixelLimit);
    }

    // Whether frames are decoded on demand (long multi-page TIFF files).
    bool isLazy() const { return lazyFrames; }
    // Whether frame i currently holds pixels (a not-yet-decoded or dropped lazy frame does not).
    bool isFrameDecoded(int frame) const { return frameValid(frame) && !frames[frame].isNull(); }

private:
    // HEIC: every frame from the external codec plugin.
    bool loadPlugin(const ImageFormat* format);
    // refused: the imaging layer knew the container and found its data damaged or cut off.
    bool loadWic(const ImageFormat* format, bool& refused);
    // Frame 0 decoded at the smallest size the decoder offers for the host's decodeBox; null
    // when the host set no box or the frame has no smaller size (the ordinary decode then).
    QImage decodedForBox(wic::FrameDecode* frame, uint32_t width, uint32_t height);
    com::HRESULT createWicDecoder(wic::ImagingFactory* factory, const ImageFormat* format,
                                  com::ComPtr<wic::Stream>& stream, QByteArray& streamBytes,
                                  com::ComPtr<wic::BitmapDecoder>& decoder);
    void decodeLazyFrame(int frame);
    bool loadQt(const ImageFormat* format);
    static bool readQtFacts(ImageHost* host, const ImageFormat* format);
    // For TGA, PCX and Sun raster files, whose Qt readers cannot tell their size before they
    // allocate: the size the header claims, refused above the pixel limit or when the file
    // is too short to hold it. True for every other format.
    bool acceptClaimedSize(const ImageFormat* format);
    static bool acceptClaimedSize(ImageHost* host, const ImageFormat* format);
    // For a file Qt's JPEG reader would read (readerFormat "jpeg"): the JPEG limits of the
    // imaging layer (scans, blocks against the data, coefficient memory), which that reader
    // cannot be given; a file over one is refused with the reason. True for other readers.
    bool acceptJpegLimits(const QByteArray& readerFormat);
    // Whether frame `frame` of the file (or of streamBytes, when the imaging layer read a
    // memory stream) has the data to fill the picture its header claims.
    bool claimFits(const QByteArray& streamBytes, uint32_t frame);
    void probeDensity();
    void writeBackDensity(const QString& path);
    bool frameValid(int frame) const { return frame >= 0 && frame < frames.size(); }

    QVector<QImage> frames;
    QVector<int> delays;
    bool animated = false;
    bool allowDownscale = true;
    bool lazyFrames = false;
    // The converters of every frame in lazy mode, one reference each.
    std::vector<com::ComPtr<wic::FormatConverter>> frameSources;
    unsigned char jfifUnits = 1;
    unsigned char jfifXDensity[2] = {0, 1};
    unsigned char jfifYDensity[2] = {0, 1};
    bool probed = false;
};
