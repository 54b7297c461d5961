// Metafile backend over the GDI+ stand-in.
#include "backends/ImageGdi.h"

#include <climits>
#include <cmath>

#include "codec/base/ImageFormats.h"
#include "codec/base/ImageHost.h"
#include "codec/base/ImageStatus.h"
#include "platform/system/limits.h"

using namespace gdiplus;

namespace {

// Truncation towards zero that stays defined for values no int can hold.
int truncated(double v)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here; zero and negative values give 0 too.
    if (!(v > 0))
        return 0;
    // Clamped before the cast, because converting a double beyond the int range is undefined
    // behaviour.
    if (v >= double(INT_MAX))
        return INT_MAX;
    return int(v);
}

} // namespace

ImageGdi::ImageGdi(ImageHost* host) : ImageBase(host) {}

ImageGdi::~ImageGdi()
{
    dispose();
}

void ImageGdi::dispose()
{
    // Runs from both load() and the destructor; resetting the whole record afterwards leaves a
    // null pointer, so a repeated call releases nothing twice.
    if (picture.image)
        disposeImage(picture.image);
    picture = Picture();
}

namespace {

// Why a metafile did not load where its status alone would mislead: the host has not started
// GDI+ (the file itself may be sound), or the file is cut off. Other statuses keep the
// wrapper's own classification.
void explainLoadFailure(ImageHost* host, const ImageFormat* format, Status status)
{
    // Tested first because this status says nothing about the file; only otherwise are the bytes
    // or the file on disk examined for a cut. When neither case applies, host->loaded is left
    // untouched.
    if (status == Status::GdiplusNotInitialized)
        host->loaded.fail(ImageStatus::NoReader, format, QStringLiteral("GDI+ was not started"));
    else if (host->sourceOpen ? isCutMetafile(host->sourceData, host->sourceSize)
                              : isCutMetafile(host->path().toStdU16String()))
        host->loaded.fail(ImageStatus::Truncated, format);
}

} // namespace

bool ImageGdi::load(const ImageFormat* format)
{
    // The old picture goes before the new one is tried, so a failed load leaves no image and
    // pixmap() then answers with a null pixmap.
    dispose();
    Image* image = nullptr;
    picture.lastStatus = owner->sourceOpen ? loadImageFromMemory(owner->sourceData, owner->sourceSize, &image)
                                           : loadImageFromFile(owner->path().toStdU16String(), &image);
    // An Ok status without an image counts as a failure as well.
    if (picture.lastStatus != Status::Ok || !image) {
        explainLoadFailure(owner, format, picture.lastStatus);
        return false;
    }
    picture.image = image;
    RectF bounds;
    Unit unit;
    // Failing bounds do not fail the load: the picture is kept and the size is reported as 0x0.
    picture.lastStatus = getImageBounds(picture.image, &bounds, &unit);
    if (picture.lastStatus == Status::Ok)
        owner->loaded.size = QSize(truncated(bounds.Width), truncated(bounds.Height));
    else
        owner->loaded.size = QSize(0, 0);
    owner->loaded.format = format;
    return true;
}

QSize ImageGdi::frameSize(int)
{
    return owner->size;
}

int ImageGdi::frameCount()
{
    return 1;
}

QPixmap ImageGdi::pixmap(int frame, int maxWidth, int maxHeight)
{
    if (frame != 0 || !picture.image)
        return QPixmap();
    RectF src;
    Unit unit;
    // Asked again here because drawing needs the origin of the bounds as well as their size.
    picture.lastStatus = getImageBounds(picture.image, &src, &unit);
    if (picture.lastStatus != Status::Ok)
        return QPixmap();

    double w = src.Width, h = src.Height;
    if (maxWidth > 0 && maxHeight > 0 && src.Width > 0 && src.Height > 0) {
        // The limiting side is the box's exactly; only the other one is scaled, product
        // first, since W * (maxWidth / W) may come out a hair below maxWidth and truncate a
        // pixel short.
        const double W = src.Width, H = src.Height;
        // Compares maxWidth / W with maxHeight / H by cross-multiplying, so nothing is divided. A
        // 400x200 picture in a 100x100 box gives 20000 <= 40000: the width limits, w = 100 and h =
        // 200 * 100 / 400 = 50. A 200x400 picture gives 40000 > 20000 and ends as 50x100.
        if (double(maxWidth) * H <= double(maxHeight) * W) {
            w = maxWidth;
            // The minimum keeps a rounding error from pushing the scaled side past the box.
            h = std::min(double(maxHeight), H * maxWidth / W);
        } else {
            w = std::min(double(maxWidth), W * maxHeight / H);
            h = maxHeight;
        }
    }

    QPixmap result;
    // All handles start null so that the cleanup below can test each one, whichever step failed.
    Bitmap* bitmap = nullptr;
    Graphics* graphics = nullptr;
    ImageAttributes* attributes = nullptr;
    HBITMAP handle = nullptr;
    Status st = createBitmapFromScan0(truncated(w), truncated(h), 0, PixelFormat32bppARGB, nullptr, &bitmap);
    // Only a failed creation whose area exceeds the limit is recorded as such. The product is
    // taken in double, since 50000 x 50000 would already overflow an int.
    if (st != Status::Ok && double(truncated(w)) * truncated(h) > double(platformlimits::GdiplusMaxBitmapPixels))
        owner->setFailure(ImageStatus::OverPixelLimit, owner->format,
                          QStringLiteral("%1x%2").arg(truncated(w)).arg(truncated(h)));
    if (st == Status::Ok)
        st = getImageGraphicsContext(bitmap, &graphics);
    if (st == Status::Ok)
        st = createImageAttributes(&attributes);
    // Taking the source from src.X, src.Y moves bounds that do not start at the origin to the
    // bitmap's top left corner.
    if (st == Status::Ok)
        st = drawImageRectRect(graphics, picture.image, 0, 0, float(w), float(h), src.X, src.Y,
                               src.Width, src.Height, Unit::Pixel, attributes, nullptr, nullptr);
    if (graphics) {
        // Finish painting before the bitmap is read.
        deleteGraphics(graphics);
        graphics = nullptr;
    }
    // The handle belongs to this function and is deleted once the pixmap is made; if any step
    // failed, result stays null.
    if (st == Status::Ok && createHBITMAPFromBitmap(bitmap, &handle, 0x00FFFFFF) == Status::Ok) {
        result = fromHBITMAP(handle, HBitmapAlpha);
        deleteObject(handle);
    }
    if (attributes)
        disposeImageAttributes(attributes);
    if (bitmap)
        disposeImage(bitmap);
    return result;
}

QImage ImageGdi::image(int frame, int maxWidth, int maxHeight)
{
    QPixmap pm = pixmap(frame, maxWidth, maxHeight);
    return pm.isNull() ? QImage() : pm.toImage();
}

bool ImageGdi::saveAs(const ImageFormat* target, const QString& path, bool write)
{
    if (!target)
        return false;
    // An unmodified file going to its own format is copied, which keeps the vector records. This
    // precedes the Writable test, so it works even for a format that cannot be written.
    if (!owner->modified && !owner->path().isEmpty() && owner->format && owner->format->id == target->id)
        return owner->copyFileTo(path, true);
    if (!target->has(ImageFormat::Writable))
        return false;
    // Zero limits ask for the natural size; from here on the saved picture is a raster.
    QPixmap pm = pixmap(0, 0, 0);
    if (pm.isNull())
        return false;
    // Without write the answer means that rendering succeeded; the encoder has not been tried.
    if (!write)
        return true;
    return pm.save(path, target->suffixes.value(0).toLatin1().constData(), 100);
}

bool ImageGdi::isEditable(bool)
{
    return false;
}

bool ImageGdi::isUsable()
{
    return true;
}

bool ImageGdi::isAnimated()
{
    return animated;
}

bool ImageGdi::exportTo(const ImageFormat* target, const QString& path)
{
    return ImageBase::exportTo(target, path);
}

bool ImageGdi::readFacts(ImageHost* host, const ImageFormat* format)
{
    // The records are parsed for the bounds; nothing is played.
    Image* image = nullptr;
    // Static, so there is no Picture to own the image: it stays local and must be disposed of
    // here.
    const Status status = host->sourceOpen ? loadImageFromMemory(host->sourceData, host->sourceSize, &image)
                                           : loadImageFromFile(host->path().toStdU16String(), &image);
    if (status != Status::Ok || !image) {
        explainLoadFailure(host, format, status);
        return false;
    }
    RectF bounds;
    Unit unit;
    // As in load(), unreadable bounds give 0x0 and still count as success.
    if (getImageBounds(image, &bounds, &unit) == Status::Ok)
        host->loaded.size = QSize(truncated(bounds.Width), truncated(bounds.Height));
    else
        host->loaded.size = QSize(0, 0);
    disposeImage(image);
    host->loaded.format = format;
    host->loaded.frameCount = 1;
    return true;
}
