// SVG backend on QSvgRenderer.
#include "backends/ImageSvg.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "backends/ImageGif.h"
#include "codec/base/ImageFormats.h"
#include "codec/base/ImageHost.h"

// Parses an SVG once and paints it afresh for each picture request. load() has to succeed first:
// it records the view box, from which image() derives a bounded canvas size, paints, and passes
// the result with the host's orientation to rotated(); pixmap() goes through image(). Until then
// the view box is an invalid QSize and image() answers a null image. Saving is handed to ImageGif.
ImageSvg::ImageSvg(ImageHost* host)
    : ImageBase(host), renderer(new QSvgRenderer)
{
}

ImageSvg::~ImageSvg()
{
    delete renderer;
}

bool ImageSvg::load(const ImageFormat* format)
{
    if (loadedOnce)
        return true;
    // The owner's bytes when it holds them (the file by name only when it could not open it).
    const QByteArray bytes = owner->sourceBytes();
    if (!(owner->sourceOpen && !bytes.isNull() ? renderer->load(bytes) : renderer->load(owner->path())))
        return false;
    loadedOnce = true;
    const QRect box = renderer->viewBox();
    viewBoxSize = QSize(box.width(), box.height());
    owner->loaded.format = format;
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

QSize ImageSvg::renderSize(const QSize& viewBox)
{
    if (viewBox.width() <= 0 || viewBox.height() <= 0)
        return QSize();
    // A view box is only numbers in the document: one of 90000 x 90000 would ask for 32 GB.
    // Above the pixel limit the drawing is rendered smaller, keeping its aspect ratio.
    const double pixels = double(viewBox.width()) * double(viewBox.height());
    if (pixels <= double(kMaxPixels))
        return viewBox;
    const double scale = std::sqrt(double(kMaxPixels) / pixels);
    // For 90000 x 90000 the scale is about 0.114 and both sides come out near 10240. A side
    // truncated to 0 would make the size empty, hence the minimum of 1.
    return QSize(std::max(1, int(viewBox.width() * scale)), std::max(1, int(viewBox.height() * scale)));
}

QImage ImageSvg::image(int, int, int)
{
    const QSize size = renderSize(viewBoxSize);
    if (size.isEmpty())
        return QImage();
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return QImage();
    // A new QImage has uninitialised pixels, which would show wherever the drawing paints nothing.
    canvas.fill(Qt::transparent);
    {
        // The scope ends the painter before rotated() uses the canvas.
        QPainter painter(&canvas);
        renderer->render(&painter, QRectF(0, 0, size.width(), size.height()));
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

bool ImageSvg::readFacts(ImageHost* host, const ImageFormat* format)
{
    // The drawing is parsed (its view box is in it); nothing is drawn.
    QSvgRenderer renderer;
    const QByteArray bytes = host->sourceBytes();
    if (!(host->sourceOpen && !bytes.isNull() ? renderer.load(bytes) : renderer.load(host->path())))
        return false;
    const QRect box = renderer.viewBox();
    host->loaded.size = QSize(box.width(), box.height());
    host->loaded.format = format;
    host->loaded.frameCount = 1;
    return true;
}
