// ImagePixmap: loading through the Qt image reader, frame access, edits and saving.
#include "backends/ImagePixmap.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QtMath>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/ExifContainers.h"
#include "codec/base/WicCodec.h"
#include "codec/base/ImageFormats.h"
#include "codec/base/ImageHost.h"
#include "plugins/PCodecPluginManager.h"
#include "platform/wic/claimed_size.h"
#include "platform/wic/jpeg_limits.h"
#include "platform/wic/jpeg_scaled.h"
#include "platform/wic/messages.h"

#if __has_include("backends/XmindThumbnail.h")
// com::HRESULT xmindThumbnailDecoder(wic::ImagingFactory* factory, wic::Stream* stream,
//     ImageHost* host, QByteArray& buffer, wic::BitmapDecoder** decoder):
// fills buffer with the workbook's thumbnail picture, initialises stream over it and creates
// the decoder from the stream; buffer outlives decoder and stream.
#include "backends/XmindThumbnail.h"
#define IMGKIT_HAS_XMIND_THUMBNAIL 1
#endif

ImagePixmap::ImagePixmap(ImageHost* host)
    : ImageBase(host)
    , allowDownscale(host ? host->allowDownscale : true)
{
}

ImagePixmap::~ImagePixmap() = default;

bool ImagePixmap::appendFrameData(const uchar* data, int width, int height, unsigned int byteCount)
{
    QImage frame(width, height, QImage::Format_ARGB32);
    if (!frame.isNull() && byteCount != 0) {
        const quint64 capacity = quint64(qMax(width, 0)) * quint64(qMax(height, 0)) * 4;
        if (data && byteCount <= capacity && byteCount <= quint64(frame.sizeInBytes()))
            std::memcpy(frame.bits(), data, byteCount);
        else
            frame.fill(0);
    } else if (!frame.isNull()) {
        frame.fill(0);
    }
    frames.append(frame);
    return true;
}

bool ImagePixmap::load(const ImageFormat* format)
{
    if (!format)
        return false;
    switch (format->id) {
    case ImageFormat::Heic:
        return loadPlugin(format);
    case ImageFormat::Bmp:
    case ImageFormat::Jpg:
    case ImageFormat::Png:
    case ImageFormat::Tif:
    case ImageFormat::Xmind:
    case ImageFormat::Ico: // ico, tga, xbm, pcx, plain pbm: the imaging layer's own readers
    case ImageFormat::Tga:
    case ImageFormat::Xbm:
    case ImageFormat::Pcx:
    case ImageFormat::Pbm: {
        bool refused = false;
        if (loadWic(format, refused))
            return true;
        // Frames of a failed attempt would otherwise stand in front of the Qt reader's own.
        frames.clear();
        delays.clear();
        frameSources.clear();
        lazyFrames = false;
        // A file the imaging layer's own decoder refused for damaged or missing data is not
        // handed to the Qt reader: its readers of these formats sit on the same libraries or
        // read less, and hand out what was refused (a cut-off BMP as rows never written).
        if (refused)
            return false;
        break;
    }
    default:
        break;
    }
    return loadQt(format);
}

namespace {

// The format the Qt reader finds in the content of a file named as `named`. A workbook is told
// by its suffix alone: an image plugin that takes another ZIP archive (an OpenDocument file,
// say) for one does not make the file a workbook.
const ImageFormat* readerFormat(const ImageFormats* formats, QImageReader& reader, const ImageFormat* named)
{
    const ImageFormat* found = formats->forSuffix(QString::fromLatin1(reader.format()));
    if (found->is(ImageFormat::Xmind) && !named->is(ImageFormat::Xmind))
        return formats->unrecognised();
    return found;
}

// The Qt reader over the host's bytes, or over its path for a camera RAW file (read by the
// plugin its suffix names, as that plugin wants the file) or a source not open; the bytes
// stay in `buffer`, which outlives the reader. Answers the format the reader reads: for a
// file whose content it cannot tell, the unrecognised format, with NoReader failed when no
// plugin reads the named one.
const ImageFormat* openQtReader(ImageHost* host, const ImageFormat* format, QBuffer& buffer, QImageReader& reader)
{
    buffer.setData(host->sourceBytes());
    if (format->isRaw() || !host->sourceOpen || !buffer.open(QIODevice::ReadOnly))
        reader.setFileName(host->path());
    else
        reader.setDevice(&buffer);
    const ImageFormat* current = format;
    if (format->isRaw()) {
        reader.setDecideFormatFromContent(false);
    } else {
        reader.setDecideFormatFromContent(true);
        current = readerFormat(host->formats, reader, format);
    }
    if (!current->isRecognised()) {
        const QByteArray name = format->writerName();
        if (format->isRecognised() && !name.isEmpty() && !QImageReader::supportedImageFormats().contains(name))
            host->loaded.fail(ImageStatus::NoReader, format);
    }
    return current;
}

} // namespace

bool ImagePixmap::loadPlugin(const ImageFormat* format)
{
    PCodecPluginManager* plugins = PCodecPluginManager::instance();
    bool codecMade = false;
    frames = plugins->decodeFile(owner ? owner->path() : QString(), !owner || owner->launcherAllowed, &codecMade);
    if (!frames.isEmpty()) {
        if (owner)
            owner->loaded.format = format;
        return true;
    }
    if (owner) {
        // No frames: the plugin could not decode this file, or no codec object was made:
        // there is no codec plugin (even after the download request), or the add-on names
        // one that does not load or makes no codec object.
        QString codecPath, codecVersion;
        const ImageStatus why = codecMade ? ImageStatus::CorruptData
                                : plugins->locatePlugin(codecPath, codecVersion) ? ImageStatus::CodecPluginNotLoaded
                                                                                 : ImageStatus::NoCodecPlugin;
        owner->loaded.fail(why, format);
    }
    return false;
}

com::HRESULT ImagePixmap::createWicDecoder(wic::ImagingFactory* factory, const ImageFormat* format,
                                           com::ComPtr<wic::Stream>& stream, QByteArray& streamBytes,
                                           com::ComPtr<wic::BitmapDecoder>& decoder)
{
    if (format->is(ImageFormat::Xmind)) {
        com::HRESULT hr = factory->CreateStream(stream.put());
        if (com::failed(hr))
            return hr;
#ifdef IMGKIT_HAS_XMIND_THUMBNAIL
        return xmindThumbnailDecoder(factory, stream.get(), owner, streamBytes, decoder.put());
#else
        (void)streamBytes;
        return com::E_NOTIMPL;
#endif
    }
    return wicDecoderFromSource(factory, owner, stream, decoder);
}

QImage ImagePixmap::decodedForBox(wic::FrameDecode* frame, uint32_t width, uint32_t height)
{
    const QSize box = owner->decodeBox;
    if (!box.isValid() || box.isEmpty() || !frame)
        return QImage();
    // The box as the picture is stored: an orientation of 5..8 shows it turned.
    const QSize stored = owner->orientation >= 5 && owner->orientation <= 8 ? box.transposed() : box;
    const QSize fitted = QSize(int(width), int(height)).scaled(stored, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    uint32_t w = uint32_t(fitted.width()), h = uint32_t(fitted.height());
    if (com::failed(frame->GetClosestSize(&w, &h)) || (w >= width && h >= height) || overPixelLimit(w, h))
        return QImage(); // no smaller decode: the ordinary one
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage();
    const com::HRESULT hr = frame->CopyScaledPixels(w, h, wic::GUID_WICPixelFormat32bppPBGRA, uint32_t(image.bytesPerLine()),
                                                    uint32_t(image.sizeInBytes()), image.bits());
    if (com::failed(hr))
        return QImage();
    if (hr == wic::WINCODEC_S_INCOMPLETE)
        owner->loaded.incomplete = true;
    owner->loaded.downscaled = true;
    return image;
}

namespace {

// Whether the imaging layer's refusal is final. Data that ends early or is damaged
// (BADSTREAMDATA) is final for every format. For JPEG, PNG and TIFF, found by their
// signatures, any header or data error is final too: Qt's readers of them sit on the same
// libraries. A BMP header variant the layer does not read still goes to the Qt reader.
bool refusedForGood(const ImageFormat* format, com::HRESULT hr)
{
    if (hr == wic::WINCODEC_ERR_BADSTREAMDATA)
        return true;
    const bool sameLibrary = format->is(ImageFormat::Jpg) || format->is(ImageFormat::Png) || format->is(ImageFormat::Tif);
    return sameLibrary && (hr == wic::WINCODEC_ERR_BADHEADER || hr == wic::WINCODEC_ERR_BADIMAGE);
}

} // namespace

bool ImagePixmap::claimFits(const QByteArray& streamBytes, uint32_t frame)
{
    if (!streamBytes.isEmpty())
        return wic::dataCanFillFrame(reinterpret_cast<const uint8_t*>(streamBytes.constData()), size_t(streamBytes.size()),
                                     frame);
    if (owner->sourceOpen)
        return wic::dataCanFillFrame(owner->sourceData, owner->sourceSize, frame);
    QFile file(owner->path());
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    const uchar* bytes = file.map(0, file.size());
    return bytes && wic::dataCanFillFrame(bytes, size_t(file.size()), frame);
}

bool ImagePixmap::loadWic(const ImageFormat* format, bool& refused)
{
    refused = false;
    QByteArray streamBytes; // what a memory stream reads; declared first, so it outlives both
    com::ComPtr<wic::ImagingFactory> factory;
    com::ComPtr<wic::Stream> stream;
    com::ComPtr<wic::BitmapDecoder> decoder;
    com::HRESULT hr = wic::createImagingFactory(factory);
    if (com::succeeded(hr))
        hr = createWicDecoder(factory.get(), format, stream, streamBytes, decoder);
    uint32_t count = 0;
    if (com::succeeded(hr))
        hr = decoder->GetFrameCount(&count);
    if (com::failed(hr)) {
        refused = refusedForGood(format, hr);
        return false;
    }

    // Long TIFF documents are paged on demand. Frame i is then always page i: a page that
    // fails keeps its place as a null frame without a source, so the pages after it stay
    // where they are. Short files leave a failed page out.
    lazyFrames = format->is(ImageFormat::Tif) && count > uint32_t(backendlimits::LazyTiffPages);
    // The pages decoded later read the owner's bytes of the file: they stay.
    if (lazyFrames)
        owner->keepSource = true;
    bool gotFrame = false;
    bool overClaim = false;
    for (uint32_t n = 0; n < count; ++n) {
        com::ComPtr<wic::FrameDecode> frame;
        com::ComPtr<wic::FormatConverter> converter;
        hr = decoder->GetFrame(n, frame.put());
        if (com::succeeded(hr))
            hr = wicConvertFrame(factory.get(), frame.get(), wic::GUID_WICPixelFormat32bppPBGRA, converter);
        uint32_t width = 0, height = 0;
        if (com::succeeded(hr))
            hr = frame->GetSize(&width, &height);
        // Frame 0 for a host's box, decoded shrunk (also a picture over the limit in full).
        QImage boxed = com::succeeded(hr) && n == 0 ? decodedForBox(frame.get(), width, height) : QImage();
        // The product in 64 bits: in 32 bits a picture of 65536 x 65536 would wrap to 0.
        if (com::succeeded(hr) && boxed.isNull() && overPixelLimit(width, height)) {
            // Stated here; a fallback that decodes the picture clears it again.
            owner->loaded.fail(ImageStatus::OverPixelLimit, format, QStringLiteral("%1x%2").arg(width).arg(height));
            hr = com::E_FAIL;
            // The Qt reader may still show it: at screen size where the format allows, else
            // whole, but only when the file's data can fill what the header claims; a
            // header that claims more than its file can hold ends the load here.
            if (!format->has(ImageFormat::Downscalable) && !claimFits(streamBytes, n))
                overClaim = true;
        }
        // A big picture is allocated only when the file has the data to fill it (a page
        // decoded later on demand is asked then).
        const bool claimsAreKnown = format->is(ImageFormat::Png) || format->is(ImageFormat::Tif) ||
                                    format->is(ImageFormat::Bmp) || format->is(ImageFormat::Xmind);
        const bool decodedNow = !lazyFrames || n < uint32_t(owner->decodeBox.isValid() ? 1 : frameWindow);
        if (com::succeeded(hr) && boxed.isNull() && claimsAreKnown && decodedNow &&
            quint64(width) * height >= quint64(backendlimits::ClaimCheckedPixels) && !claimFits(streamBytes, n)) {
            owner->loaded.fail(ImageStatus::Truncated, format,
                               QStringLiteral("the data cannot fill the %1x%2 picture the header claims").arg(width).arg(height));
            hr = wic::WINCODEC_ERR_BADSTREAMDATA;
        }
        if (com::failed(hr)) {
            if (lazyFrames) {
                frameSources.emplace_back();
                frames.append(QImage());
            }
            continue;
        }
        owner->loaded.size = QSize(int(width), int(height));

        if (lazyFrames) {
            frameSources.push_back(converter);
            // A host that wants one small picture gets the first page only.
            if (n >= uint32_t(owner->decodeBox.isValid() ? 1 : frameWindow)) {
                frames.append(QImage());
                continue;
            }
        }
        QImage image = boxed;
        if (image.isNull())
            image = wicCopyToImage(converter.get(), &hr);
        // A JPEG that ends early shows what it holds; the host is told it is incomplete.
        if (!image.isNull() && hr == wic::WINCODEC_S_INCOMPLETE)
            owner->loaded.incomplete = true;
        if (image.isNull()) {
            if (com::succeeded(hr))
                hr = com::E_FAIL;
            if (lazyFrames)
                frames.append(QImage());
            continue;
        }
        frames.append(image);
        owner->loaded.format = format;
        gotFrame = true;
    }
    refused = !gotFrame && (refusedForGood(format, hr) || overClaim);
    return com::succeeded(hr) && count != 0 && gotFrame;
}

void ImagePixmap::decodeLazyFrame(int i)
{
    if (!lazyFrames || !frameValid(i) || !frames[i].isNull() || size_t(i) >= frameSources.size())
        return;
    // A page that failed at load has no source and stays null, and so does a big page whose
    // data cannot fill it.
    if (wic::FormatConverter* source = frameSources[size_t(i)].get()) {
        uint32_t width = 0, height = 0;
        const bool big = com::succeeded(source->GetSize(&width, &height)) &&
                         quint64(width) * height >= quint64(backendlimits::ClaimCheckedPixels);
        QImage image = big && !claimFits(QByteArray(), uint32_t(i)) ? QImage() : wicCopyToImage(source);
        // Once the file has been shortened behind the mapping no page decoded from it is
        // the file's: every page still to come fails.
        if (owner->sourceCut()) {
            frameSources.assign(frameSources.size(), com::ComPtr<wic::FormatConverter>());
            image = QImage();
        }
        if (!image.isNull())
            frames[i] = image;
    }
    // Keep a window around the shown page: drop the pages frameWindow before and after it.
    const int count = frames.size();
    int before = i - frameWindow;
    if (before < 0)
        before += count;
    int after = i + frameWindow;
    if (after > count - 1)
        after -= count;
    if (before >= 0 && before < count && before != i)
        frames[before] = QImage();
    if (after >= 0 && after < count && after != i)
        frames[after] = QImage();
    // Then the pages farthest from this one (counted cyclically, as the window is) until at
    // most MaxDecodedPages stay decoded. Paging forwards or backwards never gets here.
    int decoded = 0;
    for (const QImage& f : frames)
        decoded += !f.isNull();
    while (decoded > backendlimits::MaxDecodedPages) {
        int farthest = -1, distance = -1;
        for (int k = 0; k < count; ++k) {
            if (k == i || frames[k].isNull())
                continue;
            const int d = qMin(qAbs(k - i), count - qAbs(k - i));
            if (d > distance) {
                distance = d;
                farthest = k;
            }
        }
        if (farthest < 0)
            break;
        frames[farthest] = QImage();
        --decoded;
    }
}

namespace {

std::atomic<qint64> screenOverride{0}; // width << 32 | height, 0 for none
std::atomic<bool> directJpeg{true};

// The primary screen's geometry, which is what the desktop widget's screen -1 answers.
QSize primaryScreenSize()
{
    if (const qint64 o = screenOverride.load(std::memory_order_relaxed))
        return QSize(int(o >> 32), int(o & 0xFFFFFFFF));
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        return QGuiApplication::primaryScreen()->geometry().size();
    return QSize();
}

} // namespace

namespace {

// The reader's next picture, read into an image that starts zeroed (transparent) when the
// reader can tell its size and layout: Qt's readers fill an image of the right size and
// layout in place, so rows a reader leaves unwritten (a file that ends early) are
// transparent instead of whatever the heap held. The zeroed memory comes from calloc, whose
// large blocks are fresh pages: nothing of the picture's size is touched before the reader
// writes its rows, so a header that claims more than the file holds costs only the rows read.
QImage readZeroed(QImageReader& reader, bool scaled)
{
    QImage image;
    const QSize size = reader.size();
    const QImage::Format layout = reader.imageFormat();
    if (!scaled && size.isValid() && !size.isEmpty() && layout != QImage::Format_Invalid) {
        const int bits = QImage::toPixelFormat(layout).bitsPerPixel();
        const qint64 bytesPerLine = (qint64(size.width()) * bits + 31) / 32 * 4;
        const qint64 bytes = bytesPerLine * size.height();
        if (bits > 0 && bytesPerLine <= INT_MAX && bytes <= ImagePixmap::MaxImageBytes) {
            if (void* zeroed = std::calloc(size_t(bytes), 1)) {
                image = QImage(static_cast<uchar*>(zeroed), size.width(), size.height(), int(bytesPerLine), layout,
                               [](void* p) { std::free(p); }, zeroed);
                if (image.isNull())
                    std::free(zeroed);
            }
        }
    }
    if (!reader.read(&image))
        return QImage();
    return image;
}

} // namespace

qint64 ImagePixmap::readerBytes(QImageReader& reader, const QSize& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return 0;
    // Readers that do not say their format are taken at 32 bits a pixel.
    const QImage::Format format = reader.imageFormat();
    int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    if (bits <= 0)
        bits = 32;
    const qint64 bytesPerLine = (qint64(size.width()) * bits + 31) / 32 * 4;
    return bytesPerLine * size.height();
}

QImage ImagePixmap::shrunk(const QImage& image, const QSize& target)
{
    // Nearest pixels first, in the picture's own format, to twice the target; smooth
    // filtering then works on a picture small enough to convert to 32 bits.
    QImage step = image;
    const QSize twice = (target * 2).boundedTo(image.size());
    if (twice != image.size())
        step = image.scaled(twice, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return step.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ImagePixmap::setScreenSize(const QSize& size)
{
    screenOverride.store(size.isEmpty() ? 0 : (qint64(size.width()) << 32) | size.height(), std::memory_order_relaxed);
}

QSize ImagePixmap::downscaleTarget(const QSize& image, const QSize& screen)
{
    if (image.isEmpty() || screen.isEmpty())
        return QSize();
    const qint64 iw = image.width(), ih = image.height();
    const qint64 sw = screen.width(), sh = screen.height();
    if (double(iw) / double(ih) > double(sw) / double(sh))
        return QSize(int(sw), int(ih * sw / iw));
    return QSize(int(iw * sh / ih), int(sh));
}

void ImagePixmap::setDirectJpegDecode(bool on)
{
    directJpeg.store(on, std::memory_order_relaxed);
}

QImage ImagePixmap::readJpegAtSize(const uchar* data, size_t size, const QSize& target)
{
    if (!data || size == 0 || target.width() <= 0 || target.height() <= 0)
        return QImage();
    wic::ScaledJpeg jpeg(data, size);
    if (!jpeg.readHeader())
        return QImage();
    // Qt's JPEG reader: the smallest M/8 at or above the smaller of the two reductions.
    const double f = qMin(double(jpeg.imageWidth()) / target.width(), double(jpeg.imageHeight()) / target.height());
    const int num = qBound(1, qCeil(8 / f), 8);
    uint32_t w = 0, h = 0;
    if (!jpeg.setScale(unsigned(num), &w, &h) || w > uint32_t(INT_MAX) || h > uint32_t(INT_MAX))
        return QImage();
    QImage image(int(w), int(h), QImage::Format_RGB32);
    if (image.isNull() || !jpeg.decode(image.bits(), size_t(image.bytesPerLine())))
        return QImage();
    const wic::JpegMarkers& m = jpeg.markers();
    if (m.densityUnit == 1) {
        image.setDotsPerMeterX(int(100. * m.xDensity / 2.54));
        image.setDotsPerMeterY(int(100. * m.yDensity / 2.54));
    } else if (m.densityUnit == 2) {
        image.setDotsPerMeterX(int(100. * m.xDensity));
        image.setDotsPerMeterY(int(100. * m.yDensity));
    }
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Comments become text keys as the reader makes them: "Key: value", else a description.
    for (const std::string& comment : m.comments) {
        const QString s = QString::fromUtf8(comment.data(), int(comment.size()));
        const int index = s.indexOf(QLatin1String(": "));
        if (index == -1 || s.indexOf(QLatin1Char(' ')) < index)
            image.setText(QStringLiteral("Description"), s);
        else
            image.setText(s.left(index), s.mid(index + 2));
    }
    if (!m.iccProfile.empty())
        image.setColorSpace(QColorSpace::fromIccProfile(QByteArray(m.iccProfile.data(), int(m.iccProfile.size()))));
    return image;
}

bool ImagePixmap::loadQt(const ImageFormat* format)
{
    QBuffer sourceBuffer;
    QImageReader reader;
    const ImageFormat* current = openQtReader(owner, format, sourceBuffer, reader);
    owner->loaded.format = current;
    // The reader found no format in the content: no plugin for the named format, or content
    // that is not of it.
    if (!current->isRecognised())
        return false;

    // Asking for the count first makes multi-page readers (TIFF) step through every page;
    // single-picture formats skip the extra header pass. Qt's TIFF reader answers a count of
    // 1 once its size has been asked, so the count comes first.
    const int count = current->isTiff() ? reader.imageCount() : 0;

    owner->loaded.size = reader.size();
    if (!acceptClaimedSize(current) || !acceptJpegLimits(reader.format()))
        return false;

    // The product is taken in 64 bits: a 32-bit product wraps for large pictures.
    const qint64 pixels = qint64(owner->loaded.size.width()) * qint64(owner->loaded.size.height());
    if (allowDownscale && pixels > PixelLimit && current->has(ImageFormat::Downscalable)) {
        const QSize target = downscaleTarget(owner->loaded.size, primaryScreenSize());
        if (target.isValid() && !target.isEmpty()) {
            // Qt's JPEG reader takes an in-memory buffer in one piece, but a file in 4 KiB
            // reads, which keeps libjpeg-turbo on its slow Huffman refill path (about 7 % of
            // a huge picture's decode); so a JPEG read at screen size is read from a mapping.
            // The owner's bytes are mapped or in memory already, so the reader gets them whole.
            const QByteArray name = reader.format();
            if (name == "jpeg" && owner->sourceData && directJpeg.load(std::memory_order_relaxed)) {
                QImage direct = readJpegAtSize(owner->sourceData, owner->sourceSize, target);
                if (!direct.isNull()) {
                    owner->loaded.downscaled = true;
                    frames.append(direct);
                    probeDensity();
                    return true;
                }
            }
            reader.setScaledSize(target);
            owner->loaded.downscaled = true;
        }
    }

    // A picture no QImage can hold in the reader's own pixel format can never be read, but
    // the format plugins allocate their own buffers for it first; a header claiming such a
    // size is refused before any pixel is read. One that the reader can hold but that would
    // not fit at 32 bits a pixel (a 1-bit A0 scan at 600 dpi) is read in its own format and
    // brought down to screen size, where downscaling is allowed; otherwise it is refused.
    QSize shrinkTo;
    if (!owner->loaded.downscaled) {
        auto refuse = [&]() {
            owner->loaded.fail(ImageStatus::OverPixelLimit, current,
                              QStringLiteral("%1x%2").arg(owner->loaded.size.width()).arg(owner->loaded.size.height()));
            return false;
        };
        if (readerBytes(reader, owner->loaded.size) > MaxImageBytes)
            return refuse();
        if (pixels > MaxReaderPixels) {
            shrinkTo = allowDownscale ? downscaleTarget(owner->loaded.size, primaryScreenSize()) : QSize();
            if (!shrinkTo.isValid() || shrinkTo.isEmpty())
                return refuse();
        }
    }
    // Frames read in full that would not fit at 32 bits are reduced once read.
    auto finish = [&]() {
        if (frames.isEmpty())
            wic::reportMessage("Qt reader", reader.errorString().toStdString());
        if (shrinkTo.isValid() && !frames.isEmpty()) {
            for (QImage& frame : frames)
                frame = shrunk(frame, shrinkTo);
            owner->loaded.downscaled = true;
        }
        return !frames.isEmpty();
    };

    if (current->has(ImageFormat::MultiFrame)) {
        animated = true;
        if (current->is(ImageFormat::Gif) || current->is(ImageFormat::Webp)) {
            while (reader.canRead()) {
                const int before = reader.currentImageNumber();
                bool gotFrame = false;
                try {
                    QImage frame = reader.read();
                    if (!frame.isNull()) {
                        frames.append(frame);
                        delays.append(reader.nextImageDelay());
                        gotFrame = true;
                    }
                } catch (...) {
                    // This frame is abandoned; the loop goes on with the next one.
                }
                if (reader.currentImageNumber() == reader.imageCount() - 1)
                    break;
                // A read that neither yields a frame nor moves on would repeat for ever.
                if (!gotFrame && reader.currentImageNumber() == before)
                    break;
            }
        }
        return finish();
    }

    int attempts = 0;
    do {
        try {
            QImage frame = readZeroed(reader, owner->loaded.downscaled);
            if (!frame.isNull())
                frames.append(frame);
        } catch (...) {
            // Keep going with the next image.
        }
        ++attempts;
        if (count > 0 && attempts >= count)
            break;
    } while (reader.jumpToNextImage());

    if (!frames.isEmpty() && owner->loaded.format->is(ImageFormat::Jpg))
        probeDensity();
    return finish();
}

bool ImagePixmap::acceptJpegLimits(const QByteArray& readerFormat)
{
    if (readerFormat != "jpeg")
        return true;
    QFile file;
    const uchar* bytes = owner->sourceOpen ? owner->sourceData : nullptr;
    size_t size = owner->sourceOpen ? owner->sourceSize : 0;
    if (!owner->sourceOpen) {
        file.setFileName(owner->path());
        if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
            return false;
        bytes = file.map(0, file.size());
        size = size_t(file.size());
    }
    if (!bytes)
        return false;
    const wic::JpegLimitCheck check = wic::checkJpegLimits(bytes, size);
    const QString reason = QString::fromStdString(check.reason);
    switch (check.refused) {
    case wic::JpegLimit::None:
        return true;
    case wic::JpegLimit::Header:
        // Qt's reader sits on the same library: what it makes of this file is classified.
        return false;
    case wic::JpegLimit::Blocks:
        owner->loaded.fail(ImageStatus::Truncated, owner->loaded.format, reason);
        return false;
    case wic::JpegLimit::Memory:
        owner->loaded.fail(ImageStatus::OverPixelLimit, owner->loaded.format, reason);
        return false;
    case wic::JpegLimit::Scans:
        owner->loaded.fail(ImageStatus::CorruptData, owner->loaded.format, reason);
        return false;
    }
    return false;
}

bool ImagePixmap::acceptClaimedSize(const ImageFormat* format)
{
    return acceptClaimedSize(owner, format);
}

bool ImagePixmap::acceptClaimedSize(ImageHost* owner, const ImageFormat* format)
{
    wic::ClaimedFormat kind;
    switch (format->id) {
    case ImageFormat::Tga:
        kind = wic::ClaimedFormat::Tga;
        break;
    case ImageFormat::Pcx:
        kind = wic::ClaimedFormat::Pcx;
        break;
    case ImageFormat::Ras:
        kind = wic::ClaimedFormat::SunRaster;
        break;
    default:
        return true;
    }
    if (!owner->sourceData || owner->sourceSize == 0)
        return false;
    wic::ClaimedPicture claim;
    const com::HRESULT hr = wic::readClaimedSize(kind, owner->sourceData, owner->sourceSize, &claim);
    if (com::failed(hr)) {
        // A file too short for its claim has said so in the decode's messages.
        owner->loaded.fail(hr == wic::WINCODEC_ERR_BADSTREAMDATA ? ImageStatus::Truncated : ImageStatus::NotOfFormat, format);
        return false;
    }
    if (overPixelLimit(claim.width, claim.height)) {
        owner->loaded.fail(ImageStatus::OverPixelLimit, format,
                          QStringLiteral("the header claims %1x%2").arg(claim.width).arg(claim.height));
        return false;
    }
    if (!owner->loaded.size.isValid())
        owner->loaded.size = QSize(int(claim.width), int(claim.height));
    return true;
}

bool ImagePixmap::probeJfifDensity(const QString& path, unsigned char& units, unsigned char xDensity[2],
                                   unsigned char yDensity[2])
{
    // The density sits at offsets 13..17 only when a JFIF APP0 segment directly follows the
    // start-of-image marker; any other first segment (an EXIF APP1, say) has no density there.
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return false;
    unsigned char head[18];
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return probeJfifDensityBytes(head, got, units, xDensity, yDensity);
}

bool ImagePixmap::probeJfifDensityBytes(const uchar* head, size_t got, unsigned char& units, unsigned char xDensity[2],
                                        unsigned char yDensity[2])
{
    if (!head || got < 18)
        return false;
    if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] != 0xE0)
        return false;
    if (std::memcmp(head + 6, "JFIF\0", 5) != 0)
        return false;
    units = head[13];
    xDensity[0] = head[14];
    xDensity[1] = head[15];
    yDensity[0] = head[16];
    yDensity[1] = head[17];
    return true;
}

void ImagePixmap::probeDensity()
{
    if (owner->sourceData)
        probed = probeJfifDensityBytes(owner->sourceData, owner->sourceSize, jfifUnits, jfifXDensity, jfifYDensity);
    else
        probed = probeJfifDensity(owner->path(), jfifUnits, jfifXDensity, jfifYDensity);
}

QSize ImagePixmap::frameSize(int frame)
{
    QSize s = frameValid(frame) ? frames[frame].size() : owner->size;
    if (frameValid(frame) && lazyFrames && frames[frame].isNull() && size_t(frame) < frameSources.size() &&
        frameSources[size_t(frame)]) {
        uint32_t width = 0, height = 0;
        if (com::succeeded(frameSources[size_t(frame)]->GetSize(&width, &height)))
            s = QSize(int(width), int(height));
    }
    return orientedSize(s, owner->orientation);
}

int ImagePixmap::frameCount()
{
    return frames.size();
}

QPixmap ImagePixmap::pixmap(int frame, int, int)
{
    if (!frameValid(frame))
        return QPixmap();
    return QPixmap::fromImage(image(frame, 0, 0));
}

QImage ImagePixmap::image(int frame, int, int)
{
    if (!frameValid(frame))
        return QImage();
    decodeLazyFrame(frame);
    return rotated(frames[frame], owner->orientation);
}

bool ImagePixmap::isEditable(bool forSaving)
{
    if (owner->format->is(ImageFormat::Tif) && owner->frameCount() > 1)
        return false;
    if (forSaving)
        return owner->format->has(ImageFormat::Writable);
    return true;
}

bool ImagePixmap::isUsable()
{
    return true;
}

bool ImagePixmap::isAnimated()
{
    return animated;
}

int ImagePixmap::frameDelay(int frame)
{
    if (frame >= 0 && frame < delays.size() && delays[frame] >= 1)
        return delays[frame];
    return 100;
}

bool ImagePixmap::crop(const QRect& rect)
{
    const QRect bounds(QPoint(0, 0), owner->imageSize(0));
    const QRect part = rect.intersected(bounds);
    if (!part.isValid() || part.isEmpty() || frames.isEmpty())
        return false;
    frames[0] = frames[0].copy(part);
    return true;
}

bool ImagePixmap::resize(int width, int height, int transformMode)
{
    const auto mode = static_cast<Qt::TransformationMode>(transformMode);
    if (width <= 0 && height <= 0)
        return false;
    for (QImage& frame : frames) {
        if (width > 0 && height > 0)
            frame = frame.scaled(width, height, Qt::IgnoreAspectRatio, mode);
        else if (height > 0)
            frame = frame.scaledToHeight(height, mode);
        else
            frame = frame.scaledToWidth(width, mode);
    }
    return true;
}

void ImagePixmap::setImage(const QImage& image)
{
    frames.clear();
    frames.append(image);
}

bool ImagePixmap::exportTo(const ImageFormat* target, const QString& path)
{
    return ImageBase::exportTo(target, path);
}

namespace {

// Whether two names denote the same file. File names here are case-sensitive, so "A.PNG"
// beside "a.png" is another file and must be written, not reported as already saved.
bool sameFile(const QString& a, const QString& b)
{
    if (QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath()))
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// A file written under a temporary name beside its target and moved over the target by one
// rename when complete; removed when it is not committed. The temporary file is created
// with the permissions a new file gets, or those of the target it replaces. Where no file
// can be made beside the target, the target itself is written, as a plain save does.
class ReplacingFile {
public:
    explicit ReplacingFile(const QString& target) : target_(target)
    {
        // A link is written through: the file it names is the one replaced.
        const QString resolved = QFileInfo(target).canonicalFilePath();
        if (!resolved.isEmpty())
            target_ = resolved;
        const QByteArray name = QFile::encodeName(target_);
        struct stat st {};
        existed_ = ::stat(name.constData(), &st) == 0;
        // A target the caller may not write is not replaced (a rename would get past it).
        if (existed_ && ((st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0)) {
            refused_ = true;
            return;
        }
        for (int attempt = 0; attempt < 100 && temp_.isEmpty(); ++attempt) {
            const QByteArray candidate =
                name + ".save-" + QByteArray::number(qint64(::getpid())) + "-" + QByteArray::number(attempt);
            const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            if (existed_)
                ::fchmod(fd, st.st_mode & 07777);
            ::close(fd);
            temp_ = QFile::decodeName(candidate);
        }
    }
    ~ReplacingFile()
    {
        if (committed_ || refused_)
            return;
        if (!temp_.isEmpty())
            ::unlink(QFile::encodeName(temp_).constData());
        else if (!existed_)
            ::unlink(QFile::encodeName(target_).constData());
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False for a read-only target: nothing may be written then.
    bool writable() const { return !refused_; }
    QString writePath() const { return temp_.isEmpty() ? target_ : temp_; }
    bool commit()
    {
        if (refused_)
            return false;
        if (temp_.isEmpty())
            return committed_ = true;
        committed_ = ::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) == 0;
        return committed_;
    }

private:
    QString target_, temp_;
    bool existed_ = false;
    bool refused_ = false;
    bool committed_ = false;
};

} // namespace

bool ImagePixmap::saveAs(const ImageFormat* target, const QString& path, bool write)
{
    if (path.isEmpty() || !target)
        return false;
    if (!owner->modified && !owner->path().isEmpty() && owner->format->id == target->id) {
        if (sameFile(path, owner->path()))
            return true;
        return owner->copyFileTo(path, true);
    }
    if (!target->has(ImageFormat::Writable))
        return false;

    if (orientationAngle(owner->orientation) != 0) {
        for (QImage& frame : frames)
            frame = rotated(frame, owner->orientation);
    }

    // Paging may have dropped the page that is written; it is decoded again from its source.
    if (!frames.isEmpty() && write && frames[0].isNull()) {
        decodeLazyFrame(0);
        if (!frames[0].isNull())
            frames[0] = rotated(frames[0], owner->orientation);
    }

    bool ok = false;
    if (!frames.isEmpty() && !frames[0].isNull() && write) {
        const QImage& first = frames[0];
        // Written beside the target and moved over it only when complete: a failed save
        // leaves no file behind and an existing target as it was.
        ReplacingFile out(path);
        const QString file = out.writePath();
        if (!out.writable()) {
            // nothing is written to a read-only target
        } else if (target->isJpegFamily() && first.hasAlphaChannel()) {
            // A copy is flattened: the frames keep their transparency for a later save.
            ok = flattenedOnWhite(first).save(file, target->writerName().constData(), 100);
        } else if (target->is(ImageFormat::Bmp) || target->is(ImageFormat::Png) || target->is(ImageFormat::Tif)) {
            ok = wicEncode(first, target->id, file, 1.0);
        } else {
            ok = first.save(file, target->writerName().constData(), 100);
        }
        if (ok && target->isJpegFamily())
            writeBackDensity(file);
        ok = ok && out.commit();
        if (ok)
            owner->setModified(false);
    }
    owner->orientation = 1;
    return ok;
}

void ImagePixmap::writeBackDensity(const QString& path)
{
    // Only a density that was really read from the file is carried over.
    if (!probed)
        return;
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb+");
    if (!f)
        return;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        if (length >= 18) {
            QByteArray buffer(int(length), Qt::Uninitialized);
            std::rewind(f);
            if (std::fread(buffer.data(), 1, size_t(length), f) == size_t(length)) {
                buffer[13] = char(jfifUnits);
                buffer[14] = char(jfifXDensity[0]);
                buffer[15] = char(jfifXDensity[1]);
                buffer[16] = char(jfifYDensity[0]);
                buffer[17] = char(jfifYDensity[1]);
                std::rewind(f);
                std::fwrite(buffer.constData(), 1, size_t(length), f);
            }
        }
    }
    std::fclose(f);
}

bool ImagePixmap::readFacts(ImageHost* host, const ImageFormat* format)
{
    if (!host || !format)
        return false;
    host->loaded.frameCount = 0;
    // What a TGA, PCX or Sun raster header claims, against what its data can fill.
    if (!acceptClaimedSize(host, format))
        return false;
    if (format->is(ImageFormat::Heic)) {
        // The size comes from the file's boxes, the orientation from its EXIF item; the plugin
        // decodes nothing here and no launcher is started.
        QString codecPath, codecVersion;
        if (!PCodecPluginManager::instance()->locatePlugin(codecPath, codecVersion)) {
            host->loaded.fail(ImageStatus::NoCodecPlugin, format);
            return false;
        }
        // The primary picture's size as the plugin hands it over (cut and turned).
        HeifFacts heif;
        if (host->sourceData && readHeifFacts(host->sourceData, host->sourceSize, &heif) && heif.hasSize)
            host->loaded.size = QSize(int(qMin<uint32_t>(heif.width, INT_MAX)), int(qMin<uint32_t>(heif.height, INT_MAX)));
        host->loaded.format = format;
        host->loaded.frameCount = 1;
        return true;
    }
    switch (format->id) {
    case ImageFormat::Bmp:
    case ImageFormat::Jpg:
    case ImageFormat::Png:
    case ImageFormat::Tif:
    case ImageFormat::Xmind:
    case ImageFormat::Ico:
    case ImageFormat::Tga:
    case ImageFormat::Xbm:
    case ImageFormat::Pcx:
    case ImageFormat::Pbm: {
        QByteArray streamBytes;
        com::ComPtr<wic::ImagingFactory> factory;
        com::ComPtr<wic::Stream> stream;
        com::ComPtr<wic::BitmapDecoder> decoder;
        com::HRESULT hr = wic::createImagingFactory(factory);
        if (com::succeeded(hr)) {
            if (format->is(ImageFormat::Xmind)) {
                hr = factory->CreateStream(stream.put());
#ifdef IMGKIT_HAS_XMIND_THUMBNAIL
                if (com::succeeded(hr))
                    hr = xmindThumbnailDecoder(factory.get(), stream.get(), host, streamBytes, decoder.put());
#else
                hr = com::E_NOTIMPL;
#endif
            } else {
                hr = wicDecoderFromSource(factory.get(), host, stream, decoder);
            }
        }
        uint32_t count = 0, width = 0, height = 0;
        com::ComPtr<wic::FrameDecode> frame;
        if (com::succeeded(hr))
            hr = decoder->GetFrameCount(&count);
        if (com::succeeded(hr) && count > 0)
            hr = decoder->GetFrame(0, frame.put());
        if (com::succeeded(hr) && count > 0)
            hr = frame->GetSize(&width, &height);
        if (com::succeeded(hr) && count > 0) {
            host->loaded.format = format;
            host->loaded.size = QSize(int(width), int(height));
            host->loaded.frameCount = int(count);
            if (!overPixelLimit(width, height))
                return true;
            // A huge JPEG is shown at screen size where downscaling is allowed (the Qt
            // reader's path of load()); anything else over the limit is refused.
            if (format->has(ImageFormat::Downscalable) && host->allowDownscale &&
                downscaleTarget(host->loaded.size, primaryScreenSize()).isValid()) {
                host->loaded.downscaled = true;
                return true;
            }
            // As in a decode, the Qt reader shows a picture over the limit whole when the
            // file's data can fill what its header claims.
            if (!format->has(ImageFormat::Downscalable) && !format->is(ImageFormat::Xmind) &&
                wic::dataCanFillFrame(host->sourceData, host->sourceSize, 0))
                return readQtFacts(host, format);
            host->loaded.fail(ImageStatus::OverPixelLimit, format, QStringLiteral("%1x%2").arg(width).arg(height));
            return false;
        }
        // What the layer does not read in its header goes to the Qt reader, as in load().
        if (refusedForGood(format, hr))
            return false;
        break;
    }
    default:
        break;
    }
    return readQtFacts(host, format);
}

bool ImagePixmap::readQtFacts(ImageHost* host, const ImageFormat* format)
{
    QBuffer sourceBuffer;
    QImageReader reader;
    const ImageFormat* current = openQtReader(host, format, sourceBuffer, reader);
    if (!current->isRecognised())
        return false;
    host->loaded.format = current;
    const int count = reader.imageCount();
    const QSize size = reader.size();
    if (size.isValid()) {
        host->loaded.size = size;
    } else if (acceptClaimedSize(host, current)) {
        // A reader that cannot tell the size before it reads (a top-down RLE bitmap): the
        // picture is read for it, within the limits a decode keeps.
        QImage picture;
        try {
            picture = reader.read();
        } catch (...) {
        }
        if (picture.isNull())
            return false;
        host->loaded.size = picture.size();
    }
    if (!acceptClaimedSize(host, current))
        return false;
    host->loaded.frameCount = count > 0 ? count : 1;
    const qint64 pixels = qint64(host->loaded.size.width()) * qint64(host->loaded.size.height());
    const QSize target = host->allowDownscale ? downscaleTarget(host->loaded.size, primaryScreenSize()) : QSize();
    if (pixels > PixelLimit && current->has(ImageFormat::Downscalable) && target.isValid() && !target.isEmpty()) {
        host->loaded.downscaled = true;
        return true;
    }
    if (readerBytes(reader, host->loaded.size) > MaxImageBytes ||
        (pixels > MaxReaderPixels && (!target.isValid() || target.isEmpty()))) {
        host->loaded.fail(ImageStatus::OverPixelLimit, current,
                         QStringLiteral("%1x%2").arg(host->loaded.size.width()).arg(host->loaded.size.height()));
        return false;
    }
    host->loaded.downscaled = pixels > MaxReaderPixels;
    return true;
}

bool ImagePixmap::takesRgba(ImageHost* host, const ImageFormat* format)
{
    return host && format && format->is(ImageFormat::Jpg) && !host->failure.failed() && !host->downscaled &&
           !host->decodeBox.isValid() && orientationAngle(host->orientation) == 0 && host->size.isValid() &&
           !overPixelLimit(uint32_t(host->size.width()), uint32_t(host->size.height()));
}

bool ImagePixmap::decodeRgba(ImageHost* host, const ImageFormat* format, uint8_t* buffer, int width, int height,
                             size_t stride, size_t bufferSize)
{
    if (!takesRgba(host, format) || !buffer || width <= 0 || height <= 0 || stride > 0xFFFFFFFFu ||
        bufferSize > 0xFFFFFFFFu)
        return false;
    com::ComPtr<wic::ImagingFactory> factory;
    com::ComPtr<wic::Stream> stream;
    com::ComPtr<wic::BitmapDecoder> decoder;
    com::ComPtr<wic::FrameDecode> frame;
    com::ComPtr<wic::FormatConverter> converter;
    uint32_t count = 0, w = 0, h = 0;
    com::HRESULT hr = wic::createImagingFactory(factory);
    if (com::succeeded(hr))
        hr = wicDecoderFromSource(factory.get(), host, stream, decoder);
    if (com::succeeded(hr))
        hr = decoder->GetFrameCount(&count);
    if (com::succeeded(hr) && count == 0)
        hr = com::E_FAIL;
    if (com::succeeded(hr))
        hr = decoder->GetFrame(0, frame.put());
    if (com::succeeded(hr))
        hr = frame->GetSize(&w, &h);
    // The frame as load() would hold it: the size the caller's buffer was made for.
    if (com::succeeded(hr) && (w != uint32_t(width) || h != uint32_t(height) || overPixelLimit(w, h)))
        hr = com::E_FAIL;
    if (com::succeeded(hr))
        hr = wicConvertFrame(factory.get(), frame.get(), wic::GUID_WICPixelFormat32bppRGBA, converter);
    if (com::succeeded(hr))
        hr = converter->CopyPixels(nullptr, uint32_t(stride), uint32_t(bufferSize), buffer);
    if (com::failed(hr))
        return false;
    if (hr == wic::WINCODEC_S_INCOMPLETE)
        host->loaded.incomplete = true;
    host->loaded.format = format;
    return true;
}
