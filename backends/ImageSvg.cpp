// SVG backend on QSvgRenderer.
#include "backends/ImageSvg.h"

#include <QPainter>
#include <QSvgRenderer>

#include "backends/ImageGif.h"
#include "codec/ImageFormats.h"
#include "codec/ImageWrapper.h"

ImageSvg::ImageSvg(ImageWrapper* owner)
    : ImageBase(owner), renderer(new QSvgRenderer(owner)), ownsRenderer(owner == nullptr)
{
}

ImageSvg::~ImageSvg()
{
    if (ownsRenderer)
        delete renderer;
}

bool ImageSvg::load(const ImageFormat* format)
{
    if (loadedOnce)
        return true;
    if (!renderer->load(owner->path()))
        return false;
    loadedOnce = true;
    const QRect box = renderer->viewBox();
    viewBoxSize = QSize(box.width(), box.height());
    owner->format = format;
    return true;
}

QSize ImageSvg::frameSize(int)
{
    return orientedSize(viewBoxSize, owner->orientation);
}

int ImageSvg::frameCount()
{
    return 1;
}

QImage ImageSvg::image(int, int, int)
{
    if (viewBoxSize.width() <= 0 || viewBoxSize.height() <= 0)
        return QImage();
    QImage canvas(viewBoxSize, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return QImage();
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        renderer->render(&painter, QRectF(0, 0, viewBoxSize.width(), viewBoxSize.height()));
    }
    return rotated(canvas, owner->orientation, false);
}

QPixmap ImageSvg::pixmap(int frame, int maxWidth, int maxHeight)
{
    // The rvalue form is Qt 5's public way of converting in place.
    return QPixmap::fromImage(image(frame, maxWidth, maxHeight));
}

bool ImageSvg::saveAs(const ImageFormat* target, const QString& path, bool write)
{
    return ImageGif::saveFrameAs(owner, this, target, path, write);
}

bool ImageSvg::isEditable(bool forSaving)
{
    return !forSaving;
}

bool ImageSvg::isUsable()
{
    return true;
}

bool ImageSvg::isAnimated()
{
    return false;
}

int ImageSvg::frameDelay(int)
{
    return 1;
}

bool ImageSvg::exportTo(const ImageFormat* target, const QString& path)
{
    return ImageBase::exportTo(target, path);
}
