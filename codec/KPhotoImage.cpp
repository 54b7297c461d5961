// The exported codec entry points and the codec object behind them.
#include "codec/KPhotoImage.h"

#include <QFile>
#include <new>

#include "codec/ImageWrapper.h"

KPhotoImage::~KPhotoImage() = default;

bool KPhotoImage::load(const char16_t* path)
{
    if (!path)
        return false;
    const QString name = QString::fromUtf16(path);
    if (!QFile::exists(name))
        return false;
    if (!wrapper_ || wrapper_->path() != name) {
        // The new wrapper is in place before the previous one is dropped.
        try {
            QSharedPointer<ImageWrapper> next = ImageWrapper::create(name, true);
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
    if (!wrapper_)
        return QImage();
    try {
        return wrapper_->image(0, 0, 0);
    } catch (...) {
        return QImage();
    }
}

extern "C" {

IMGKIT_EXPORT ImgkitInterface* CreatePhotoCodec()
{
    return new (std::nothrow) KPhotoImage;
}

IMGKIT_EXPORT void ReleasePhotoCodec(ImgkitInterface* codec)
{
    delete codec;
}

IMGKIT_EXPORT int32_t EntryPoint(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}
}
