// The codec object handed to the host: one current image wrapper, bound to one path. It
// implements both host interfaces; ImgkitInterface's slots come first, as they always were.
#pragma once

#include <QSharedPointer>

#include "codec/ImgkitHostInterface.h"

class ImageWrapper;

class KPhotoImage : public ImgkitHostInterface {
public:
    KPhotoImage() = default;
    ~KPhotoImage() override;

    bool load(const char16_t* path) override;
    QImage image() override;

    int interfaceVersion() const override { return IMGKIT_HOST_INTERFACE_VERSION; }
    int frameCount() override;
    QImage frame(int index) override;
    int frameDelay(int index) override;
    bool isAnimated() override;
    int formatId() override;
    QString formatName() override;
    QSize size(int index) override;
    int orientation() override;
    bool downscaled() override;
    int cameraMetadata(ImgkitCameraMetadata* out, QString* reason) override;
    int failureCode() override;
    QString failureReason() override;
    QImage scaledFrame(int index, int maxWidth, int maxHeight) override;
    bool loadBounded(const char16_t* path, int maxWidth, int maxHeight) override;
    bool loadFacts(const char16_t* path) override;
    bool isIncomplete() override;
    void setLauncherAllowed(bool allowed) override { launcherAllowed_ = allowed; }
    int cameraFields(ImgkitCameraMetadata* out, QString* reason) override;
    int copyRgba(uint8_t* buffer, int width, int height, qint64 stride, qint64 bufferSize, QSize* actual) override;

    // The current wrapper (null before the first successful load); for tests.
    QSharedPointer<ImageWrapper> wrapper() const { return wrapper_; }

private:
    bool bind(const char16_t* path, const QSize& box, bool factsOnly = false);
    // A wrapper of facts only is replaced by a decoded one when pixels are asked for.
    void decodeIfFactsOnly();
    int fillMetadata(ImgkitCameraMetadata* out, QString* reason, bool withThumbnail);
    QSharedPointer<ImageWrapper> wrapper_;
    bool launcherAllowed_ = true;
};
