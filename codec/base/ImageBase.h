// The interface of every decoding backend. A wrapper creates exactly one backend for its
// file, calls load() once, then asks for frames and sizes. The virtual slot order is fixed;
// checks every backend shares (frame range, orientation) are non-virtual helpers here.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class ImageHost;
struct ImageFormat;

class ImageBase {
public:
    explicit ImageBase(ImageHost* host) : owner(host) {}

    /* 0 */ virtual ~ImageBase();
    /* 1 */ virtual bool appendFrameData(const uchar* data, int width, int height, unsigned int byteCount);
    /* 2 */ virtual bool load(const ImageFormat* format) = 0;
    /* 3 */ virtual QSize frameSize(int frame) = 0;
    /* 4 */ virtual int frameCount() = 0;
    /* 5 */ virtual QPixmap pixmap(int frame, int maxWidth, int maxHeight) = 0;
    /* 6 */ virtual QImage image(int frame, int maxWidth, int maxHeight) = 0;
    /* 7 */ virtual bool saveAs(const ImageFormat* target, const QString& path, bool write) = 0;
    /* 8 */ virtual bool isEditable(bool forSaving) = 0;
    /* 9 */ virtual bool isUsable() = 0;
    /* 10 */ virtual bool isAnimated() = 0;
    /* 11 */ virtual int frameDelay(int frame);
    /* 12 */ virtual bool crop(const QRect& rect);
    /* 13 */ virtual bool resize(int width, int height, int transformMode);
    /* 14 */ virtual void setImage(const QImage& image);
    // Encodes frame 0 (image(0, 0, 0), orientation applied) to path as target; bmp and jpg
    // get transparency flattened onto white. Every backend overrides it with a plain forward.
    /* 15 */ virtual bool exportTo(const ImageFormat* target, const QString& path);

    // Rotation of an EXIF orientation: 3/4 -> 180, 5/6 -> +90, 7/8 -> -90, else 0.
    // Mirroring (2, 4, 5, 7) is not applied.
    static int orientationAngle(int orientation);
    // Whether the orientation exchanges width and height (5..8).
    static bool orientationSwaps(int orientation);
    static QSize orientedSize(const QSize& size, int orientation);
    // The picture turned by the orientation's angle; the picture itself for angle 0.
    static QImage rotated(const QImage& image, int orientation, bool smooth = false);
    // A copy of picture painted on opaque white, for writers without alpha.
    static QImage flattenedOnWhite(const QImage& picture);
    // Row stride of a 32-bit-per-pixel frame: (width * 4 + 3) truncated to a multiple of 4.
    static int stride32(int width);

protected:
    ImageHost* owner;
};
