// Base-class defaults of the backend interface and the helpers every backend shares.
#include "codec/base/ImageBase.h"

#include <QPainter>
#include <QTransform>
#include <vector>

#include "codec/base/WicCodec.h"
#include "platform/system/environment.h"
#include "platform/system/workers.h"
#include "platform/wic/codec_support.h"
#include "codec/base/ImageFormats.h"

ImageBase::~ImageBase() = default;

bool ImageBase::appendFrameData(const uchar*, int, int, unsigned int)
{
    return false;
}

int ImageBase::frameDelay(int)
{
    return 0;
}

bool ImageBase::crop(const QRect&)
{
    return false;
}

bool ImageBase::resize(int, int, int)
{
    return false;
}

void ImageBase::setImage(const QImage&) {}

bool ImageBase::exportTo(const ImageFormat* target, const QString& path)
{
    if (!target)
        return false;
    QImage picture = image(0, 0, 0);
    // Every JPEG id, not only jpg: the encoder has no alpha and would turn it black.
    if ((target->is(ImageFormat::Bmp) || target->isJpegFamily()) && !picture.isNull())
        picture = flattenedOnWhite(picture);
    if (target->is(ImageFormat::Jpg) || target->is(ImageFormat::Xbm) || target->is(ImageFormat::Xpm))
        return picture.save(path, target->writerName().constData(), 100);
    return wicEncode(picture, target->id, path, 1.0);
}

QImage ImageBase::flattenedOnWhite(const QImage& picture)
{
    QImage flat(picture.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return flat;
    flat.fill(0xFFFFFFFFu);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
    }
    flat.setDotsPerMeterX(picture.dotsPerMeterX());
    flat.setDotsPerMeterY(picture.dotsPerMeterY());
    return flat;
}

int ImageBase::orientationAngle(int orientation)
{
    switch (orientation) {
    case 3:
    case 4:
        return 180;
    case 5:
    case 6:
        return 90;
    case 7:
    case 8:
        return -90;
    default:
        return 0;
    }
}

bool ImageBase::orientationSwaps(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

QSize ImageBase::orientedSize(const QSize& size, int orientation)
{
    return orientationSwaps(orientation) ? size.transposed() : size;
}

namespace {

// A right-angle turn of a 32-bit picture, straight into a frame whose pages are populated up
// front (a new 48 MB image would otherwise fault in 4 KiB at a time on the first write).
// 4 x 4 blocks are turned in SIMD registers. Angle 90 is clockwise.
QImage rotate32(const QImage& src, int angle)
{
    const int w = src.width(), h = src.height();
    const bool swap = angle != 180;
    QImage out = wicAllocateFrame(swap ? h : w, swap ? w : h);
    if (out.isNull() || !out.reinterpretAsFormat(src.format()))
        return QImage();
    const auto* s = reinterpret_cast<const quint32*>(src.constBits());
    auto* d = reinterpret_cast<quint32*>(out.bits());
    const qsizetype ss = src.bytesPerLine() / 4, ds = out.bytesPerLine() / 4;
    auto S = [&](int x, int y) { return s[y * ss + x]; };

    // Large pictures are turned on a few threads, each on its own band of output rows.
    const unsigned threads = qint64(w) * h >= (1 << 20) ? qBound(1u, sys::usableCores(), 4u) : 1u;
    auto turnBand = [&](unsigned band) { wic::turn32Band(s, ss, d, ds, w, h, angle, band, threads); };
    sys::parallelFor(threads, turnBand);
    if (angle != 180) {
        const int w4 = w & ~3, h4 = h & ~3;
        // The last w % 4 columns and h % 4 rows of the source.
        auto put = [&](int x, int y) {
            if (angle == 90)
                d[x * ds + (h - 1 - y)] = S(x, y);
            else
                d[(w - 1 - x) * ds + y] = S(x, y);
        };
        for (int y = 0; y < h; ++y)
            for (int x = w4; x < w; ++x)
                put(x, y);
        for (int y = h4; y < h; ++y)
            for (int x = 0; x < w4; ++x)
                put(x, y);
    }
    out.setDotsPerMeterX(src.dotsPerMeterX());
    out.setDotsPerMeterY(src.dotsPerMeterY());
    out.setDevicePixelRatio(src.devicePixelRatio());
    for (const QString& key : src.textKeys())
        out.setText(key, src.text(key));
    return out;
}

} // namespace

QImage ImageBase::rotated(const QImage& image, int orientation, bool smooth)
{
    const int angle = orientationAngle(orientation);
    if (angle == 0 || image.isNull())
        return image;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: {
        // A right angle moves pixels without resampling, so smooth or not is the same picture.
        QImage out = rotate32(image, angle);
        if (!out.isNull())
            return out;
        break;
    }
    default:
        break;
    }
    QTransform m;
    m.rotate(angle);
    return image.transformed(m, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

int ImageBase::stride32(int width)
{
    return int((qint64(width) * 4 + 3) & ~qint64(3));
}
