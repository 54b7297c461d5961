// ImageGif: loading every frame and its metadata through the imaging layer, composing
// frames with the keyframe cache, and saving.
#include "backends/ImageGif.h"

#include "codec/base/WicCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include "codec/base/ImageFormats.h"
#include "codec/base/ImageHost.h"
#include "platform/com/propvariant.h"
#include "platform/system/environment.h"
#include "platform/system/workers.h"
#include "platform/wic/messages.h"
#include "platform/wic/wic.h"

#include <atomic>
#include <string>
#include <vector>

using com::ComPtr;
using com::HRESULT;

namespace {

// Reads one value that must have type vt; E_FAIL for another type, the query's status
// when it has none.
HRESULT queryValue(wic::MetadataQueryReader* reader, const char16_t* name, uint16_t vt,
                   com::PropVariant& value)
{
    HRESULT hr = reader->GetMetadataByName(name, &value);
    if (com::failed(hr))
        return hr;
    if (value.vt != vt) {
        com::PropVariantClear(&value);
        return com::E_FAIL;
    }
    return com::S_OK;
}

// An optional value of the graphic control extension: S_FALSE when the frame has none
// (not found, or found empty), E_FAIL for a value of another type.
HRESULT queryOptional(wic::MetadataQueryReader* reader, const char16_t* name, uint16_t vt,
                      com::PropVariant& value)
{
    HRESULT hr = reader->GetMetadataByName(name, &value);
    if (hr == wic::WINCODEC_ERR_PROPERTYNOTFOUND)
        return com::S_FALSE;
    if (com::failed(hr))
        return hr;
    if (value.vt == com::VT_EMPTY)
        return com::S_FALSE;
    if (value.vt != vt) {
        com::PropVariantClear(&value);
        return com::E_FAIL;
    }
    return com::S_OK;
}

struct FrameMeta {
    QRectF rect;
    int delay = 0;
    int disposal = 0;
};

HRESULT readFrameMetadata(wic::FrameDecode* frame, FrameMeta& meta)
{
    ComPtr<wic::MetadataQueryReader> reader;
    HRESULT hr = frame->GetMetadataQueryReader(reader.put());
    if (com::failed(hr))
        return hr;

    static const char16_t* const placement[4] = {u"/imgdesc/Left", u"/imgdesc/Top",
                                                 u"/imgdesc/Width", u"/imgdesc/Height"};
    double v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        com::PropVariant value;
        hr = queryValue(reader.get(), placement[i], com::VT_UI2, value);
        if (com::failed(hr))
            return hr;
        v[i] = value.uiVal;
    }

    com::PropVariant delay;
    hr = queryOptional(reader.get(), u"/grctlext/Delay", com::VT_UI2, delay);
    if (com::failed(hr))
        return hr;
    const int delayMs = hr == com::S_OK ? int(delay.uiVal) * 10 : 0;

    com::PropVariant disposal;
    hr = queryOptional(reader.get(), u"/grctlext/Disposal", com::VT_UI1, disposal);
    if (com::failed(hr))
        return hr;

    meta.rect = QRectF(v[0], v[1], v[2], v[3]);
    meta.delay = delayMs;
    meta.disposal = hr == com::S_OK ? int(disposal.bVal) : 0;
    return com::S_OK;
}

// The background colour: the global colour table's entry at the background index. Any
// failed step leaves `color` as it is.
void readBackground(wic::ImagingFactory* factory, wic::BitmapDecoder* decoder,
                    wic::MetadataQueryReader* reader, QColor& color)
{
    com::PropVariant flag;
    if (com::failed(queryValue(reader, u"/logscrdesc/GlobalColorTableFlag", com::VT_BOOL, flag))
        || !flag.boolVal)
        return;
    com::PropVariant index;
    if (com::failed(queryValue(reader, u"/logscrdesc/BackgroundColorIndex", com::VT_UI1, index)))
        return;
    ComPtr<wic::Palette> palette;
    if (com::failed(factory->CreatePalette(palette.put())))
        return;
    if (com::failed(decoder->CopyPalette(palette.get())))
        return;
    uint32_t colors[256];
    uint32_t actual = 0;
    if (com::failed(palette->GetColors(256, colors, &actual)))
        return;
    if (index.bVal < actual)
        color = QColor::fromRgba(colors[index.bVal]);
}

// The logical screen size, or an invalid size when the file names none.
QSize readScreenSize(wic::MetadataQueryReader* reader)
{
    com::PropVariant w, h;
    if (com::failed(queryValue(reader, u"/logscrdesc/Width", com::VT_UI2, w))
        || com::failed(queryValue(reader, u"/logscrdesc/Height", com::VT_UI2, h)))
        return QSize();
    return QSize(w.uiVal, h.uiVal);
}

// The full path form used to tell whether two names denote the same file. File names are
// case-sensitive here, so they are compared exactly.
QString fullPathForm(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

ImageGif::ImageGif(ImageHost* host)
    : ImageBase(host)
{
}

ImageGif::~ImageGif() = default;

bool ImageGif::load(const ImageFormat* format)
{
    ComPtr<wic::ImagingFactory> factory;
    HRESULT hr = wic::CoCreateInstance(wic::CLSID_WICImagingFactory, nullptr, wic::CLSCTX_INPROC_SERVER,
                                       wic::IID_IWICImagingFactory,
                                       reinterpret_cast<void**>(factory.put()));
    if (com::failed(hr))
        return false;
    ComPtr<wic::Stream> stream;
    ComPtr<wic::BitmapDecoder> decoder;
    hr = wicDecoderFromSource(factory.get(), owner, stream, decoder);
    if (com::failed(hr))
        return false;

    uint32_t count = 0;
    const HRESULT countStatus = decoder->GetFrameCount(&count);
    {
        ComPtr<wic::MetadataQueryReader> global;
        if (com::succeeded(decoder->GetMetadataQueryReader(global.put()))) {
            readBackground(factory.get(), decoder.get(), global.get(), backgroundColor);
            screenSize = readScreenSize(global.get());
        }
    }
    if (com::succeeded(countStatus) && count > 1)
        animated = true;
    if (com::failed(countStatus) || count < 1)
        return false;

    // First every frame's metadata and memory, in order; then the pixels of all frames at
    // once on a few threads (each frame's data decodes on its own); then the lists, in order.
    struct Job {
        ComPtr<wic::FormatConverter> converter;
        FrameMeta meta;
        QImage image;
        QImage first; // frame 0's canvas when the frame does not fill it
        std::vector<std::string> messages;
    };
    std::vector<Job> jobs;
    for (uint32_t n = 0; n < count; ++n) {
        ComPtr<wic::FrameDecode> frame;
        ComPtr<wic::FormatConverter> converter;
        if (com::failed(decoder->GetFrame(n, frame.put()))
            || com::failed(wicConvertFrame(factory.get(), frame.get(), wic::GUID_WICPixelFormat32bppPBGRA, converter)))
            continue;

        FrameMeta meta;
        if (com::failed(readFrameMetadata(frame.get(), meta)))
            return false;

        uint32_t width = 0, height = 0;
        if (com::failed(frame->GetSize(&width, &height)))
            continue;
        owner->loaded.size = QSize(int(width), int(height));

        // The canvas of frame 0, known before its pixels are decoded.
        QSize canvas;
        const bool firstFrame = jobs.empty();
        if (firstFrame) {
            const QRect placed = meta.rect.toAlignedRect();
            canvas = screenSize.expandedTo(QSize(placed.right() + 1, placed.bottom() + 1));
            if (quint64(canvas.width()) * quint64(canvas.height()) > PixelLimit) {
                owner->loaded.fail(ImageStatus::OverPixelLimit, format,
                                  QStringLiteral("%1x%2").arg(canvas.width()).arg(canvas.height()));
                continue;
            }
        }
        const quint64 pixels = quint64(width) * quint64(height);
        if (pixels > PixelLimit || (!firstFrame && decodedBytes + pixels * 4 > DecodedBytesBudget)) {
            owner->loaded.fail(ImageStatus::OverPixelLimit, format, QStringLiteral("%1x%2").arg(width).arg(height));
            continue;
        }
        Job job;
        job.image = QImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        if (job.image.isNull())
            continue; // the frame adds nothing, its metadata included
        if (firstFrame) {
            // The canvas: the logical screen, grown to hold frame 0 where it reaches beyond.
            const QRect placed = meta.rect.toAlignedRect();
            if (!(placed.topLeft() == QPoint(0, 0) && canvas == job.image.size())) {
                job.first = QImage(canvas, QImage::Format_ARGB32_Premultiplied);
                if (job.first.isNull())
                    continue;
                decodedBytes += quint64(job.first.sizeInBytes());
            }
            firstFrameSize = canvas;
        }
        decodedBytes += pixels * 4;
        job.converter = converter;
        job.meta = meta;
        jobs.push_back(std::move(job));
    }

    std::atomic<size_t> next{0};
    auto work = [&jobs, &next] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            Job& job = jobs[i];
            wic::MessageLog log; // what the libraries say of this frame, handed on in order below
            // Cleared first: whatever the data cannot give stays transparent.
            job.image.fill(0);
            job.converter->CopyPixels(nullptr, uint32_t(stride32(job.image.width())),
                                      uint32_t(job.image.sizeInBytes()), job.image.bits());
            job.messages = log.messages();
        }
    };
    // Threads only where there is enough work for them: about a megapixel per thread.
    quint64 totalPixels = 0;
    for (const Job& job : jobs)
        totalPixels += quint64(job.image.width()) * quint64(job.image.height());
    const unsigned threads = unsigned(qBound<quint64>(1, totalPixels >> 20, qMax(1u, qMin(6u, sys::usableCores()))));
    sys::parallelFor(unsigned(std::min<size_t>(threads, jobs.size())), [&work](unsigned) { work(); });

    bool result = false;
    for (Job& job : jobs) {
        for (const std::string& text : job.messages)
            wic::reportMessage(nullptr, text);
        if (frames.isEmpty()) {
            if (job.first.isNull()) {
                composedFrames.insert(0, job.image); // shares the frame's pixels
            } else {
                job.first.fill(0);
                QPainter painter(&job.first);
                painter.drawImage(job.meta.rect, job.image);
                painter.end();
                composedFrames.insert(0, job.first);
            }
        }
        frames.append(job.image);
        delays.append(job.meta.delay);
        frameRects.append(job.meta.rect);
        disposals.append(job.meta.disposal);
        result = true;
        owner->loaded.format = format;
    }
    return result;
}

QSize ImageGif::frameSize(int frame)
{
    if (frame < 0 || frame >= frames.size())
        return orientedSize(owner->size, owner->orientation);
    return orientedSize(firstFrameSize, owner->orientation);
}

int ImageGif::frameCount()
{
    return frames.size();
}

QPixmap ImageGif::pixmap(int frame, int, int)
{
    if (frame < 0 || frame >= frames.size())
        return QPixmap();
    return QPixmap::fromImage(frames.at(frame));
}

QImage ImageGif::image(int frame, int, int)
{
    return rotated(compose(frame), owner->orientation);
}

QImage ImageGif::compose(int frame)
{
    repaints = 0;
    if (frame < 0 || frame >= frames.size())
        return QImage();
    auto cached = composedFrames.constFind(frame);
    if (cached != composedFrames.constEnd())
        return cached.value();

    const int keyframe = frame / 10 * 10;
    int start = keyframe;
    while (start > 0 && !composedFrames.contains(start))
        start -= 10;
    if (start < 0)
        start = 0;
    auto base = composedFrames.constFind(start);
    if (base == composedFrames.constEnd())
        return QImage();

    QImage canvas;
    // Playing forward: the frame composed last lies between the keyframe and this one, so
    // only the frames after it are painted (the same pixels, fewer repaints).
    if (lastComposedFrame > start && lastComposedFrame < frame) {
        start = lastComposedFrame;
        canvas = lastComposed.copy();
    } else {
        canvas = base.value().copy();
    }
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int k = start + 1; k <= frame; ++k) {
        painter.save();
        if (disposals.at(k - 1) == 2) {
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(frameRects.at(k - 1), backgroundColor);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(frameRects.at(k), frames.at(k));
        painter.restore();
        ++repaints;
    }
    painter.end();
    // Kept keyframes share the budget of the decoded frames.
    const quint64 canvasBytes = quint64(canvas.sizeInBytes());
    if (frame == keyframe && decodedBytes + canvasBytes <= DecodedBytesBudget) {
        composedFrames.insert(frame, canvas);
        decodedBytes += canvasBytes;
    }
    lastComposed = canvas;
    lastComposedFrame = frame;
    return canvas;
}

bool ImageGif::saveAs(const ImageFormat* target, const QString& path, bool write)
{
    return saveFrameAs(owner, this, target, path, write);
}

bool ImageGif::saveFrameAs(ImageHost* owner, ImageBase* backend, const ImageFormat* target,
                           const QString& path, bool write)
{
    if (!target)
        return false;
    if (target->is(ImageFormat::Svg)) {
        if (owner->modified)
            return false;
        if (fullPathForm(path) == fullPathForm(owner->path()))
            return true;
        return owner->copyFileTo(path, true);
    }
    if (!target->has(ImageFormat::Writable))
        return false;
    const QPixmap first = backend->pixmap(0, 0, 0);
    if (first.isNull())
        return false;
    if (!write)
        return true;
    return first.save(path, target->writerName().constData(), 100);
}

bool ImageGif::isEditable(bool forSaving)
{
    return !forSaving;
}

bool ImageGif::isUsable()
{
    return true;
}

bool ImageGif::isAnimated()
{
    return animated;
}

int ImageGif::frameDelay(int frame)
{
    if (frame < 0 || frame >= delays.size() || delays.at(frame) < 1)
        return 100;
    return delays.at(frame);
}

bool ImageGif::exportTo(const ImageFormat* target, const QString& path)
{
    return ImageBase::exportTo(target, path);
}

bool ImageGif::readFacts(ImageHost* host, const ImageFormat* format)
{
    ComPtr<wic::ImagingFactory> factory;
    HRESULT hr = wic::createImagingFactory(factory);
    ComPtr<wic::Stream> stream;
    ComPtr<wic::BitmapDecoder> decoder;
    if (com::succeeded(hr))
        hr = wicDecoderFromSource(factory.get(), host, stream, decoder);
    uint32_t count = 0;
    if (com::succeeded(hr))
        hr = decoder->GetFrameCount(&count);
    if (com::failed(hr) || count < 1)
        return false;
    QSize screen;
    {
        ComPtr<wic::MetadataQueryReader> global;
        if (com::succeeded(decoder->GetMetadataQueryReader(global.put())))
            screen = readScreenSize(global.get());
    }
    // The size shown is frame 0's canvas (the logical screen around the frame, as load()
    // composes it); the count is the container's.
    QSize canvas;
    for (uint32_t n = 0; n < count && canvas.isEmpty(); ++n) {
        ComPtr<wic::FrameDecode> frame;
        FrameMeta meta;
        uint32_t width = 0, height = 0;
        if (com::failed(decoder->GetFrame(n, frame.put())) || com::failed(readFrameMetadata(frame.get(), meta)) ||
            com::failed(frame->GetSize(&width, &height)))
            continue;
        const QRect placed = meta.rect.toAlignedRect();
        canvas = screen.expandedTo(QSize(placed.right() + 1, placed.bottom() + 1));
        if (quint64(qMax(canvas.width(), 0)) * quint64(qMax(canvas.height(), 0)) > quint64(PixelLimit) ||
            quint64(width) * quint64(height) > quint64(PixelLimit)) {
            const QSize over = quint64(width) * quint64(height) > quint64(PixelLimit) ? QSize(int(width), int(height)) : canvas;
            host->loaded.fail(ImageStatus::OverPixelLimit, format, QStringLiteral("%1x%2").arg(over.width()).arg(over.height()));
            return false;
        }
    }
    if (canvas.isEmpty())
        return false;
    host->loaded.size = canvas;
    host->loaded.format = format;
    host->loaded.frameCount = int(count);
    return true;
}
