// Base-class defaults of the backend interface and the helpers every backend shares.
#include "codec/ImageBase.h"

#include <QMatrix>
#include <QPainter>

#include "backends/WicCodec.h"
#include "codec/ImageFormats.h"

// Supplies the neutral answers a backend inherits for operations it does not override, together
// with a common export path and the orientation arithmetic. exportTo draws frame 0 from the
// virtual image(), flattens it for some targets, and writes it through Qt or wicEncode. rotated
// and orientedSize read the same orientation number, so a turned picture and its computed size
// agree.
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
    if (picture.isNull())
        return false;
    // RGB32 keeps no alpha, so for these ids transparent areas are blended onto opaque white
    // first.
    if (target->id == 0 || target->id == 1) {
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(0xFFFFFFFFu);
        {
            // The inner scope ends the painter before flat is shared with picture.
            QPainter painter(&flat);
            painter.drawImage(0, 0, picture);
        }
        picture = flat;
    }
    if (target->id == 1 || target->id == 16 || target->id == 17)
        return picture.save(path, target->suffixes.value(0).toLatin1().constData(), 100);
    return wicEncode(picture, target->id, path, 1.0);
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
    // With orientation 6, 6000 x 4000 becomes 4000 x 6000.
    return orientationSwaps(orientation) ? size.transposed() : size;
}

QImage ImageBase::rotated(const QImage& image, int orientation, bool smooth)
{
    const int angle = orientationAngle(orientation);
    if (angle == 0 || image.isNull())
        return image;
    QMatrix m;
    m.rotate(angle);
    return image.transformed(m, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

int ImageBase::stride32(int width)
{
    // The product is formed in 64 bits so that a large width cannot overflow before the cast.
    return int((qint64(width) * 4 + 3) & ~qint64(3));
}
