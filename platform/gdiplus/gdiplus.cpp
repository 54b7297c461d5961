// The GDI+ stand-in: images are metafiles or QImages, graphics contexts are QPainters.
#include "platform/gdiplus/gdiplus.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <cmath>
#include <memory>

#include "platform/gdiplus/Metafile.h"
#include "platform/system/limits.h"

namespace gdiplus {

// Implements a small set of GDI+ calls on Qt. An Image holds either a loaded metafile or a bitmap;
// a Graphics paints into a bitmap, and drawImageRectRect() draws an image of either kind through
// it. A finished bitmap can be flattened into a BitmapHandle and turned into a QPixmap. Calls that
// create, measure or draw need a startup() first, while those that release objects work without
// it. Objects belong to the caller, and a Graphics must be deleted before the image it draws on.
class Image {
public:
    std::unique_ptr<Metafile> metafile;
    QImage bitmap; // Format_ARGB32_Premultiplied when this is a bitmap
    int graphicsInUse = 0;
};

// Borrows the image and keeps a painter open on its bitmap, so the image must not be freed first.
// The count in graphicsInUse guards this.
class Graphics {
public:
    explicit Graphics(Image* on) : target(on), painter(&on->bitmap) {}
    Image* target;
    QPainter painter;
};

// Carries no settings; drawing accepts a pointer to it and ignores it.
class ImageAttributes {};

// What an HBITMAP points to. It owns its pixels and does not depend on the bitmap it was made
// from.
struct BitmapHandle {
    QImage pixels; // Format_ARGB32, straight alpha
};

namespace {

std::atomic<int> g_started{0};
// Starts at 1 because shutdown() treats token 0 as no token.
std::atomic<uintptr_t> g_nextToken{1};

constexpr int kMaxSide = platformlimits::GdiplusMaxBitmapSide;
constexpr int64_t kMaxPixels = platformlimits::GdiplusMaxBitmapPixels;

bool finite(float v) { return std::isfinite(v); }

// The status of a metafile load or parse that answered `rc`; on success `*image` owns `mf`.
Status adoptMetafile(int rc, std::unique_ptr<Metafile> mf, Image** image)
{
    switch (rc) {
    case Metafile::Ok: break;
    case Metafile::ReadError: return Status::AccessDenied;
    case Metafile::TooLarge: return Status::OutOfMemory;
    case Metafile::UnknownFormat: return Status::UnknownImageFormat;
    default: return Status::InvalidParameter;
    }
    Image* img = new (std::nothrow) Image;
    if (!img)
        return Status::OutOfMemory;
    img->metafile = std::move(mf);
    *image = img;
    return Status::Ok;
}

} // namespace

Status startup(uintptr_t* token, const StartupInput* input, void*)
{
    if (!token || !input)
        return Status::InvalidParameter;
    if (input->GdiplusVersion != 1 && input->GdiplusVersion != 2)
        return Status::UnsupportedGdiplusVersion;
    // Startups are counted, so the library stays usable until each has been matched by a shutdown.
    ++g_started;
    *token = g_nextToken++;
    return Status::Ok;
}

void shutdown(uintptr_t token)
{
    if (token == 0)
        return;
    int cur = g_started.load();
    // A failed exchange reloads cur, so the test for a positive count is repeated with the fresh
    // value. Two threads racing on a count of 1 therefore end at 0, never at -1.
    while (cur > 0 && !g_started.compare_exchange_weak(cur, cur - 1)) {
    }
}

bool isStarted() { return g_started.load() > 0; }

Status loadImageFromMemory(const uint8_t* data, size_t size, Image** image)
{
    if (!image)
        return Status::InvalidParameter;
    *image = nullptr;
    if (!isStarted())
        return Status::GdiplusNotInitialized;
    if (!data && size)
        return Status::InvalidParameter;
    if (size > size_t(0x7FFFFFFF))
        return Status::OutOfMemory;
    std::unique_ptr<Metafile> mf;
    // A copy: the metafile keeps its records for drawing later.
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const int rc = Metafile::parse(bytes, mf);
    return adoptMetafile(rc, std::move(mf), image);
}

Status loadImageFromFile(const std::u16string& path, Image** image)
{
    if (!image)
        return Status::InvalidParameter;
    *image = nullptr;
    if (!isStarted())
        return Status::GdiplusNotInitialized;
    const QString file = QString::fromStdU16String(path);
    QFileInfo info(file);
    if (path.empty() || !info.exists() || !info.isFile())
        return Status::FileNotFound;
    std::unique_ptr<Metafile> mf;
    const int rc = Metafile::loadFile(file, mf);
    return adoptMetafile(rc, std::move(mf), image);
}

bool isCutMetafile(const std::u16string& path)
{
    std::unique_ptr<Metafile> mf;
    return !path.empty() && Metafile::loadFile(QString::fromStdU16String(path), mf) == Metafile::Truncated;
}

bool isCutMetafile(const uint8_t* data, size_t size)
{
    if (!data || size > size_t(0x7FFFFFFF))
        return false;
    std::unique_ptr<Metafile> mf;
    return Metafile::parse(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)), mf) == Metafile::Truncated;
}

Status disposeImage(Image* image)
{
    if (!image)
        return Status::InvalidParameter;
    // An open Graphics still paints into this image's bitmap, so the image stays alive and the
    // caller may try again after deleteGraphics().
    if (image->graphicsInUse > 0)
        return Status::ObjectBusy;
    delete image;
    return Status::Ok;
}

Status getImageBounds(Image* image, RectF* rect, Unit* unit)
{
    if (!image || !rect || !unit)
        return Status::InvalidParameter;
    if (!isStarted())
        return Status::GdiplusNotInitialized;
    QRectF b = image->metafile ? image->metafile->bounds() : QRectF(image->bitmap.rect());
    // The bounds are doubles but the result holds floats, whose largest value is about 3.4e38;
    // larger numbers are refused before the conversion.
    if (std::fabs(b.x()) > 3e38 || std::fabs(b.y()) > 3e38 || b.width() > 3e38 || b.height() > 3e38)
        return Status::ValueOverflow;
    rect->X = float(b.x());
    rect->Y = float(b.y());
    rect->Width = float(b.width());
    rect->Height = float(b.height());
    *unit = Unit::Pixel;
    return Status::Ok;
}

Status createBitmapFromScan0(int width, int height, int stride, PixelFormat format, uint8_t* scan0,
                             Bitmap** bitmap)
{
    if (!bitmap)
        return Status::InvalidParameter;
    *bitmap = nullptr;
    if (!isStarted())
        return Status::GdiplusNotInitialized;
    // Only one form is offered: a new 32-bit ARGB bitmap that allocates its own pixels, so stride
    // must be 0 and scan0 null.
    if (width <= 0 || height <= 0 || format != PixelFormat32bppARGB || stride != 0 || scan0)
        return Status::InvalidParameter;
    // Widened before multiplying, since a product such as 50000 x 50000 does not fit in a 32-bit
    // int.
    if (width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxPixels)
        return Status::ValueOverflow;
    Image* img = new (std::nothrow) Image;
    if (!img)
        return Status::OutOfMemory;
    img->bitmap = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (img->bitmap.isNull()) {
        delete img;
        return Status::OutOfMemory;
    }
    // QImage leaves new pixels uninitialized, so they are cleared here.
    img->bitmap.fill(Qt::transparent);
    *bitmap = img;
    return Status::Ok;
}

Status getImageGraphicsContext(Image* image, Graphics** graphics)
{
    if (!image || !graphics)
        return Status::InvalidParameter;
    *graphics = nullptr;
    if (!isStarted())
        return Status::GdiplusNotInitialized;
    if (image->metafile || image->bitmap.isNull())
        return Status::InvalidParameter; // drawing into metafiles is not offered
    // Qt allows one active painter per image, so a second Graphics is refused while the first
    // exists.
    if (image->graphicsInUse > 0)
        return Status::ObjectBusy;
    Graphics* g = new (std::nothrow) Graphics(image);
    if (!g)
        return Status::OutOfMemory;
    if (!g->painter.isActive()) {
        delete g;
        return Status::GenericError;
    }
    // Counted only after the painter has opened; the failure paths above leave the image free.
    // deleteGraphics() takes the count back.
    ++image->graphicsInUse;
    *graphics = g;
    return Status::Ok;
}

Status deleteGraphics(Graphics* graphics)
{
    if (!graphics)
        return Status::InvalidParameter;
    // The painter is closed before the count drops, so the image is not reported free while still
    // being painted on.
    graphics->painter.end();
    --graphics->target->graphicsInUse;
    delete graphics;
    return Status::Ok;
}

Status createImageAttributes(ImageAttributes** attributes)
{
    if (!attributes)
        return Status::InvalidParameter;
    *attributes = nullptr;
    if (!isStarted())
        return Status::GdiplusNotInitialized;
    *attributes = new (std::nothrow) ImageAttributes;
    return *attributes ? Status::Ok : Status::OutOfMemory;
}

Status disposeImageAttributes(ImageAttributes* attributes)
{
    if (!attributes)
        return Status::InvalidParameter;
    delete attributes;
    return Status::Ok;
}

Status drawImageRectRect(Graphics* graphics, Image* image, float dstX, float dstY, float dstWidth,
                         float dstHeight, float srcX, float srcY, float srcWidth, float srcHeight,
                         Unit srcUnit, const ImageAttributes*, DrawImageAbort callback, void* callbackData)
{
    if (!graphics || !image)
        return Status::InvalidParameter;
    if (!isStarted())
        return Status::GdiplusNotInitialized;
    if (srcUnit != Unit::Pixel)
        return Status::NotImplemented;
    const float v[] = {dstX, dstY, dstWidth, dstHeight, srcX, srcY, srcWidth, srcHeight};
    // Catches NaN as well as infinities. The size test below would let NaN through, as any
    // comparison with NaN is false.
    for (float f : v)
        if (!finite(f))
            return Status::InvalidParameter;
    if (srcWidth <= 0 || srcHeight <= 0)
        return Status::InvalidParameter;
    // Asked once before drawing starts; the drawing itself is not interrupted.
    if (callback && callback(callbackData))
        return Status::Aborted;
    QRectF dst(dstX, dstY, dstWidth, dstHeight), src(srcX, srcY, srcWidth, srcHeight);
    if (image->metafile) {
        // A record that stops playback early leaves what was drawn so far, as GDI+ does.
        image->metafile->play(graphics->painter, dst, src);
    } else {
        graphics->painter.drawImage(dst, image->bitmap, src);
    }
    return Status::Ok;
}

Status createHBITMAPFromBitmap(Bitmap* bitmap, HBITMAP* handle, ARGB background)
{
    if (!bitmap || !handle)
        return Status::InvalidParameter;
    *handle = nullptr;
    if (!isStarted())
        return Status::GdiplusNotInitialized;
    if (bitmap->metafile || bitmap->bitmap.isNull())
        return Status::InvalidParameter;
    QImage composed(bitmap->bitmap.size(), QImage::Format_ARGB32_Premultiplied);
    if (composed.isNull())
        return Status::OutOfMemory;
    // The background keeps its own alpha, so a background that is not opaque leaves the result
    // partly transparent.
    composed.fill(QColor::fromRgba(background));
    {
        // The inner block ends the painter before the pixels are converted.
        QPainter p(&composed);
        p.drawImage(0, 0, bitmap->bitmap);
    }
    BitmapHandle* h = new (std::nothrow) BitmapHandle;
    if (!h)
        return Status::OutOfMemory;
    // Stored with straight alpha: a half-transparent pure red is held with red 255, not 128.
    // fromHBITMAP() relies on this format.
    h->pixels = composed.convertToFormat(QImage::Format_ARGB32);
    *handle = h;
    return Status::Ok;
}

bool deleteObject(HBITMAP handle)
{
    if (!handle)
        return false;
    delete handle;
    return true;
}

QPixmap fromHBITMAP(HBITMAP handle, int format)
{
    if (!handle || handle->pixels.isNull())
        return QPixmap();
    QImage img;
    switch (format) {
    case HBitmapAlpha: img = handle->pixels; break;
    case HBitmapPremultipliedAlpha:
        // Reads the stored bytes as if already premultiplied, with no conversion of the values.
        // The wrapping QImage only refers to the handle's memory, so copy() is needed for the
        // result to outlive the handle.
        img = QImage(handle->pixels.constBits(), handle->pixels.width(), handle->pixels.height(),
                     handle->pixels.bytesPerLine(), QImage::Format_ARGB32_Premultiplied)
                  .copy();
        break;
    // Any other format value gives an opaque picture: RGB32 ignores alpha.
    default: img = handle->pixels.convertToFormat(QImage::Format_RGB32); break;
    }
    return QPixmap::fromImage(img);
}

} // namespace gdiplus
