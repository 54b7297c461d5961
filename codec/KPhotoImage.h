// The codec object handed to the host: one current image wrapper, bound to one path.
#pragma once

#include <QSharedPointer>

#include "codec/ImgkitInterface.h"

class ImageWrapper;

class KPhotoImage : public ImgkitInterface {
public:
    KPhotoImage() = default;
    ~KPhotoImage() override;

    bool load(const char16_t* path) override;
    QImage image() override;

    // The current wrapper (null before the first successful load); for tools and tests.
    QSharedPointer<ImageWrapper> wrapper() const { return wrapper_; }

private:
    QSharedPointer<ImageWrapper> wrapper_;
};
