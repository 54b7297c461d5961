// The backend for SVG documents: loads the document into a QSvgRenderer once and
// rasterises it at its view-box size, on a transparent background, whenever a picture is
// asked for (the requested size is not used). One frame, frame delay 1.
#pragma once

#include <QSize>

#include "backends/Limits.h"
#include "codec/base/ImageBase.h"

class QSvgRenderer;

class ImageSvg : public ImageBase {
public:
    explicit ImageSvg(ImageHost* owner);
    ~ImageSvg() override;

    // Loads once; later calls answer true without reading the file again.
    // The facts of host's file (ImagePixmap::readFacts), without drawing it.
    static bool readFacts(ImageHost* host, const ImageFormat* format);
    bool load(const ImageFormat* format) override;
    // The view-box size for any index, swapped for orientations 5 to 8.
    QSize frameSize(int frame) override;
    int frameCount() override;
    QPixmap pixmap(int frame, int maxWidth, int maxHeight) override;
    // A null image when the view box has no area.
    QImage image(int frame, int maxWidth, int maxHeight) override;
    bool saveAs(const ImageFormat* target, const QString& path, bool write) override;
    bool isEditable(bool forSaving) override;
    bool isUsable() override;
    bool isAnimated() override;
    int frameDelay(int frame) override;
    bool exportTo(const ImageFormat* target, const QString& path) override;

    QSize viewBox() const { return viewBoxSize; }

    // Pictures are rendered at the view-box size, or, above this many pixels, at the largest
    // size below it with the same aspect ratio.
    static constexpr qint64 kMaxPixels = backendlimits::PixelLimit;
    static QSize renderSize(const QSize& viewBox);

private:
    QSvgRenderer* renderer; // owned
    QSize viewBoxSize;
    bool loadedOnce = false;
};
