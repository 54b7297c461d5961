// The exported codec entry points and the codec object behind them.
#include "codec/KPhotoImage.h"

#include <QFile>
#include <new>

#include "backends/PhotoMetadata.h"
#include "codec/ImageWrapper.h"
#include "codec/RgbaPixels.h"
#include "codec/base/ImageBase.h"

// The exported failure codes are the load statuses.
static_assert(int(ImgkitNoFrame) == int(ImageStatus::NoFrame) &&
                  int(ImgkitCodecPluginNotLoaded) == int(ImageStatus::CodecPluginNotLoaded) && int(ImgkitCorruptExif) == int(ImageStatus::CorruptExif) &&
                  int(ImgkitOverPixelLimit) == int(ImageStatus::OverPixelLimit) && int(ImgkitTruncated) == int(ImageStatus::Truncated) &&
                  int(ImgkitBufferMismatch) == int(ImageStatus::BufferMismatch),
              "ImgkitFailure and ImageStatus differ");

// Defined here, where ImageWrapper is a complete type; the header only forward-declares it.
KPhotoImage::~KPhotoImage() = default;

// An invalid QSize() stands for "no box". It is also part of what bind() compares, so a file last
// loaded with a box is decoded again here.
bool KPhotoImage::load(const char16_t* path)
{
    return bind(path, QSize());
}

bool KPhotoImage::loadBounded(const char16_t* path, int maxWidth, int maxHeight)
{
    // One bound of 0 or less drops both: 800 x 0 is a plain load, not a picture limited to 800 in
    // width.
    if (maxWidth <= 0 || maxHeight <= 0)
        return load(path);
    return bind(path, QSize(maxWidth, maxHeight));
}

// Leaves a wrapper that can answer facts but holds no pixels; decodeIfFactsOnly() swaps in a
// decoded one at the first call that needs a picture.
bool KPhotoImage::loadFacts(const char16_t* path)
{
    return bind(path, QSize(), true);
}

bool KPhotoImage::isIncomplete()
{
    return wrapper_ && wrapper_->incomplete;
}

// Called first by the methods that hand out pixels, before they test wrapper_ or a frame index,
// because bind() may put another wrapper in its place. The decode has no box, and it uses the
// launcher setting in force now, not the one at loadFacts().
void KPhotoImage::decodeIfFactsOnly()
{
    if (wrapper_ && wrapper_->factsOnly) {
        // The local copy keeps the UTF-16 data alive while bind() reads it and replaces the
        // wrapper it came from.
        const QString name = wrapper_->path();
        bind(reinterpret_cast<const char16_t*>(name.utf16()), QSize(), false);
    }
}

// Common end of every load. A null path or a file that does not exist returns before wrapper_ is
// touched, so the current picture survives.
bool KPhotoImage::bind(const char16_t* path, const QSize& box, bool factsOnly)
{
    if (!path)
        return false;
    const QString name = QString::fromUtf16(path);
    if (!QFile::exists(name))
        return false;
    // A decoded wrapper of the file already knows every fact a facts-only load would read.
    const bool keep = wrapper_ && wrapper_->path() == name &&
                      (factsOnly ? !wrapper_->factsOnly || wrapper_->decodeBox == box
                                 : !wrapper_->factsOnly && wrapper_->decodeBox == box);
    // A kept wrapper is not read from disk again. A facts request accepts a decoded wrapper
    // whatever its box; a pixel request needs a decoded one with the same box, so load() after
    // loadBounded() at 200 x 200 decodes anew. The wrapper's path is absolute, so a relative name
    // does not match it.
    if (!keep) {
        // The new wrapper is in place before the previous one is dropped.
        try {
            ImageWrapper::Options options;
            options.decodeBox = box;
            options.factsOnly = factsOnly;
            options.launcherAllowed = launcherAllowed_;
            QSharedPointer<ImageWrapper> next = ImageWrapper::create(name, options);
            // After the swap next holds the old wrapper and lets go of it at the end of the block.
            // A null next leaves wrapper_ as it was.
            if (next)
                wrapper_.swap(next);
        } catch (...) {
            // Nothing crosses the host boundary; the previous picture stays current.
        }
    }
    return !wrapper_.isNull();
}

QImage KPhotoImage::image()
{
    decodeIfFactsOnly();
    if (!wrapper_)
        return QImage();
    try {
        return wrapper_->image(0, 0, 0);
    } catch (...) {
        return QImage();
    }
}

QImage KPhotoImage::scaledFrame(int index, int maxWidth, int maxHeight)
{
    decodeIfFactsOnly();
    if (!wrapper_)
        return QImage();
    // No bound means the plain frame; frame() does its own range check.
    if (maxWidth <= 0 || maxHeight <= 0)
        return frame(index);
    // Every backend is asked for frames in range only, whatever it answers beyond.
    if (index < 0 || index >= wrapper_->frameCount())
        return QImage();
    try {
        // Vector backends draw at the box; raster backends answer their decoded frame,
        // which is brought down to the box here.
        QImage picture = wrapper_->image(index, maxWidth, maxHeight);
        // Tested first because scaled() would also enlarge a smaller picture to the box. A
        // 4000x3000 frame in an 800x800 box becomes 800x600; a 300x200 one is returned as it is.
        if (!picture.isNull() && (picture.width() > maxWidth || picture.height() > maxHeight))
            picture = picture.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return picture;
    } catch (...) {
        return QImage();
    }
}

namespace {

// Whether a width x height RGBA picture fits rows stride bytes apart in bufferSize bytes.
bool bufferFits(const QSize& picture, int width, int height, qint64 stride, qint64 bufferSize)
{
    if (picture.width() != width || picture.height() != height || width <= 0 || height <= 0)
        return false;
    // Widened to 64 bits before multiplying, since width * 4 can overflow an int.
    const qint64 rowBytes = qint64(width) * 4;
    // Besides rejecting short rows, this keeps the division below valid: stride is at least 4 and
    // the difference is not negative. For 100x50 with stride 400, 20000 bytes give (20000 - 400) /
    // 400 = 49, which is enough for the 49 rows before the last; 19999 bytes give 48 and are
    // refused.
    if (stride < rowBytes || bufferSize < rowBytes)
        return false;
    // stride * (height - 1) + rowBytes, without overflowing.
    return (bufferSize - rowBytes) / stride >= qint64(height) - 1;
}

} // namespace

// Two routes: a direct decode into the buffer when the wrapper takes it, else image() followed by
// a conversion. Both set actual before checking the buffer, so a host may call once with a null
// buffer to learn the size and again with a fitting one.
int KPhotoImage::copyRgba(uint8_t* buffer, int width, int height, qint64 stride, qint64 bufferSize, QSize* actual)
{
    if (!wrapper_)
        return ImgkitNoSuchFile;
    try {
        // A JPEG of facts only goes straight into the buffer: its size is the header's.
        if (wrapper_->takesRgba()) {
            const QSize stored = wrapper_->imageSize(0);
            if (actual)
                *actual = stored;
            if (!buffer || !bufferFits(stored, width, height, stride, bufferSize))
                return ImgkitBufferMismatch;
            // A failed direct decode is not the answer yet: control falls through to image(),
            // whose full load yields either a picture or the failure code to return.
            if (wrapper_->decodeRgba(buffer, width, height, size_t(stride), size_t(bufferSize)))
                return 0;
        }
        // Anything else as image() decodes it, then converted.
        const QImage picture = image();
        if (picture.isNull()) {
            // image() turns exceptions into a null picture, so a null can come without a recorded
            // failure; NoFrame then keeps the result from reading as success.
            const int code = failureCode();
            return code != 0 ? code : int(ImgkitNoFrame);
        }
        if (actual)
            *actual = picture.size();
        if (!buffer || !bufferFits(picture.size(), width, height, stride, bufferSize))
            return ImgkitBufferMismatch;
        return copyToRgba(picture, buffer, size_t(stride)) ? 0 : int(ImgkitOutOfMemory);
    } catch (...) {
        return ImgkitOutOfMemory;
    }
}

int KPhotoImage::frameCount()
{
    return wrapper_ ? wrapper_->frameCount() : 0;
}

QImage KPhotoImage::frame(int index)
{
    decodeIfFactsOnly();
    if (!wrapper_ || index < 0 || index >= wrapper_->frameCount())
        return QImage();
    try {
        return wrapper_->image(index, 0, 0);
    } catch (...) {
        return QImage();
    }
}

// Without a backend, as after loadFacts(), the answer is 100 until a pixel call has brought in a
// decoded wrapper.
int KPhotoImage::frameDelay(int index)
{
    ImageBase* backend = wrapper_ ? wrapper_->backendObject() : nullptr;
    return backend ? backend->frameDelay(index) : 100;
}

bool KPhotoImage::isAnimated()
{
    // With no backend to ask, the answer comes from the format's MultiFrame flag and the frame
    // count. Both are needed: a format without the flag is not animated, however many frames it
    // counts.
    if (wrapper_ && wrapper_->factsOnly)
        return wrapper_->format && wrapper_->format->has(ImageFormat::MultiFrame) && wrapper_->frameCount() > 1;
    ImageBase* backend = wrapper_ ? wrapper_->backendObject() : nullptr;
    return backend && backend->isAnimated();
}

int KPhotoImage::formatId()
{
    return wrapper_ && wrapper_->format ? wrapper_->format->id : -1;
}

QString KPhotoImage::formatName()
{
    return wrapper_ && wrapper_->format ? wrapper_->format->description : QString();
}

QSize KPhotoImage::size(int index)
{
    if (!wrapper_)
        return QSize();
    // Orientations 5 to 8 swap the axes, so a downscaled picture stored as 4000x3000 with
    // orientation 6 is reported as 3000x4000. When not downscaled, the wrapper's size is passed on
    // unchanged.
    const QSize size = wrapper_->imageSize(index);
    // A downscaled picture answers its full size as stored; the host is told it as shown.
    if (wrapper_->downscaled && wrapper_->orientation >= 5 && wrapper_->orientation <= 8)
        return size.transposed();
    return size;
}

int KPhotoImage::orientation()
{
    return wrapper_ ? wrapper_->orientation : 1;
}

bool KPhotoImage::downscaled()
{
    return wrapper_ && wrapper_->downscaled;
}

int KPhotoImage::cameraMetadata(ImgkitCameraMetadata* out, QString* reason)
{
    return fillMetadata(out, reason, true);
}

int KPhotoImage::cameraFields(ImgkitCameraMetadata* out, QString* reason)
{
    return fillMetadata(out, reason, false);
}

// Every failure returns before out is written, so the host's record stays untouched. A null out is
// allowed and only asks whether there is metadata.
int KPhotoImage::fillMetadata(ImgkitCameraMetadata* out, QString* reason, bool withThumbnail)
{
    auto failed = [reason](ImageStatus code, const QString& text) {
        if (reason)
            *reason = text.isEmpty() ? imageStatusText(code) : text;
        return int(code);
    };
    if (!wrapper_)
        return failed(ImageStatus::NoSuchFile, QString());
    // The record the load read, kept with the wrapper (its thumbnail decoded once, when
    // first asked for).
    const QSharedPointer<PhotoMetadata> record = wrapper_->metadata;
    // No record has two causes: reading it failed, which metadataFailure() explains, or the format
    // carries none.
    if (!record) {
        const ImageFailure why = wrapper_->metadataFailure();
        if (why.failed())
            return failed(why.code, why.text);
        return failed(ImageStatus::NoMetadataForFormat, QString());
    }
    const PhotoMetadata& m = *record;
    if (out) {
        out->width = m.width;
        out->height = m.height;
        out->dateTime = m.dateTime;
        out->make = m.make;
        out->model = m.model;
        out->lensModel = m.lensModel;
        out->aperture = m.aperture;
        out->apertureMax = m.apertureMax;
        out->exposureTime = m.exposureTime;
        out->exposureCompensation = m.exposureCompensation;
        out->isoSpeed = m.isoSpeed;
        out->focalLength = m.focalLength;
        out->meteringMode = m.meteringMode;
        out->flash = m.flash;
        out->flashReturn = m.flashReturn;
        out->flashMode = m.flashMode;
        out->whiteBalance = m.whiteBalance;
        out->lightSource = m.lightSource;
        out->exposureProgram = m.exposureProgram;
        out->orientation = m.orientation;
        out->thumbnailOrientation = m.thumbnailOrientation;
        // The thumbnail is requested only here, so cameraFields() causes no decoding; the null
        // image also clears one left in a reused record.
        out->thumbnail = withThumbnail ? m.thumbnail() : QImage();
    }
    if (reason)
        reason->clear();
    return 0;
}

// The plain cast relies on the static_assert above, which ties the exported codes to ImageStatus.
int KPhotoImage::failureCode()
{
    return wrapper_ ? int(wrapper_->failure.code) : 0;
}

QString KPhotoImage::failureReason()
{
    return wrapper_ ? wrapper_->failure.text : QString();
}

extern "C" {

// Every accepted version gets the same class. That works because later versions only append slots,
// so a host built against version 1 finds its slots where it expects them.
IMGKIT_EXPORT ImgkitHostInterface* CreatePhotoCodecHost(int version)
{
    if (version < 1 || version > IMGKIT_HOST_INTERFACE_VERSION)
        return nullptr;
    return new (std::nothrow) KPhotoImage;
}

IMGKIT_EXPORT ImgkitInterface* CreatePhotoCodec()
{
    return new (std::nothrow) KPhotoImage;
}

// Takes objects from both factories: the interface's virtual destructor makes deleting through the
// base pointer correct, and the delete runs in the library that allocated them.
IMGKIT_EXPORT void ReleasePhotoCodec(ImgkitInterface* codec)
{
    delete codec;
}

IMGKIT_EXPORT int32_t EntryPoint(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}
}
