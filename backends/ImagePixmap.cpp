// ImagePixmap: loading through the Qt image reader, frame access, edits and saving.
#include "backends/ImagePixmap.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "codec/ImageFormats.h"
#include "codec/ImageWrapper.h"

ImagePixmap::ImagePixmap(ImageWrapper* owner)
    : ImageBase(owner)
{
}

ImagePixmap::~ImagePixmap() = default;

bool ImagePixmap::appendFrameData(const uchar* data, int width, int height, unsigned int byteCount)
{
    QImage frame(width, height, QImage::Format_ARGB32);
    if (!frame.isNull() && byteCount != 0) {
        const quint64 capacity = quint64(qMax(width, 0)) * quint64(qMax(height, 0)) * 4;
        if (data && byteCount <= capacity && byteCount <= quint64(frame.sizeInBytes()))
            std::memcpy(frame.bits(), data, byteCount);
        else
            frame.fill(0);
    } else if (!frame.isNull()) {
        frame.fill(0);
    }
    frames.append(frame);
    return true;
}

bool ImagePixmap::load(const ImageFormat* format)
{
    if (!format)
        return false;
    return loadQt(format);
}

namespace {

QSize primaryScreenSize()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::desktop()->screenGeometry(-1).size();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        return QGuiApplication::primaryScreen()->geometry().size();
    return QSize();
}

} // namespace

QSize ImagePixmap::downscaleTarget(const QSize& image, const QSize& screen)
{
    if (image.isEmpty() || screen.isEmpty())
        return QSize();
    const qint64 iw = image.width(), ih = image.height();
    const qint64 sw = screen.width(), sh = screen.height();
    if (double(iw) / double(ih) > double(sw) / double(sh))
        return QSize(int(sw), int(ih * sw / iw));
    return QSize(int(iw * sh / ih), int(sh));
}

bool ImagePixmap::loadQt(const ImageFormat* format)
{
    QImageReader reader(owner->path(), QByteArray());
    if (format->isRaw()) {
        reader.setDecideFormatFromContent(false);
        owner->format = format;
    } else {
        reader.setDecideFormatFromContent(true);
        owner->format = owner->formats->forSuffix(QString::fromLatin1(reader.format()));
    }
    const ImageFormat* current = owner->format;
    if (current->id == -1)
        return false;

    owner->size = reader.size();

    // The product is taken in 64 bits: a 32-bit product wraps for large pictures.
    const qint64 pixels = qint64(owner->size.width()) * qint64(owner->size.height());
    if (allowDownscale && pixels > PixelLimit && current->has(ImageFormat::Downscalable)) {
        const QSize target = downscaleTarget(owner->size, primaryScreenSize());
        if (target.isValid() && !target.isEmpty()) {
            reader.setScaledSize(target);
            owner->downscaled = true;
        }
    }

    if (current->has(ImageFormat::MultiFrame)) {
        animated = true;
        if (current->id == 7 || current->id == 31) {
            while (reader.canRead()) {
                const int before = reader.currentImageNumber();
                bool gotFrame = false;
                try {
                    QImage frame = reader.read();
                    if (!frame.isNull()) {
                        frames.append(frame);
                        delays.append(reader.nextImageDelay());
                        gotFrame = true;
                    }
                } catch (...) {
                    // This frame is abandoned; the loop goes on with the next one.
                }
                if (reader.currentImageNumber() == reader.imageCount() - 1)
                    break;
                // A read that neither yields a frame nor moves on would repeat for ever.
                if (!gotFrame && reader.currentImageNumber() == before)
                    break;
            }
        }
        return !frames.isEmpty();
    }

    // Asking for the count first makes multi-page readers (TIFF) step through every page;
    // single-picture formats skip the extra header pass.
    const int count = current->isTiff() ? reader.imageCount() : 0;
    int attempts = 0;
    do {
        try {
            QImage frame = reader.read();
            if (!frame.isNull())
                frames.append(frame);
        } catch (...) {
            // Keep going with the next image.
        }
        ++attempts;
        if (count > 0 && attempts >= count)
            break;
    } while (reader.jumpToNextImage());

    if (!frames.isEmpty() && owner->format->id == 1)
        probeDensity();
    return !frames.isEmpty();
}

bool ImagePixmap::probeJfifDensity(const QString& path, unsigned char& units, unsigned char xDensity[2],
                                   unsigned char yDensity[2])
{
    // The density sits at offsets 13..17 only when a JFIF APP0 segment directly follows the
    // start-of-image marker; any other first segment (an EXIF APP1, say) has no density there.
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return false;
    unsigned char head[18];
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got < sizeof head)
        return false;
    if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] != 0xE0)
        return false;
    if (std::memcmp(head + 6, "JFIF\0", 5) != 0)
        return false;
    units = head[13];
    xDensity[0] = head[14];
    xDensity[1] = head[15];
    yDensity[0] = head[16];
    yDensity[1] = head[17];
    return true;
}

void ImagePixmap::probeDensity()
{
    probed = probeJfifDensity(owner->path(), jfifUnits, jfifXDensity, jfifYDensity);
}

QSize ImagePixmap::frameSize(int frame)
{
    QSize s = frameValid(frame) ? frames[frame].size() : owner->size;
    return orientedSize(s, owner->orientation);
}

int ImagePixmap::frameCount()
{
    return frames.size();
}

QPixmap ImagePixmap::pixmap(int frame, int, int)
{
    if (!frameValid(frame))
        return QPixmap();
    return QPixmap::fromImage(image(frame, 0, 0));
}

QImage ImagePixmap::image(int frame, int, int)
{
    if (!frameValid(frame))
        return QImage();
    return rotated(frames[frame], owner->orientation);
}

bool ImagePixmap::isEditable(bool forSaving)
{
    if (owner->format->id == 8 && owner->frameCount() > 1)
        return false;
    if (forSaving)
        return owner->format->has(ImageFormat::Writable);
    return true;
}

bool ImagePixmap::isUsable()
{
    return true;
}

bool ImagePixmap::isAnimated()
{
    return animated;
}

int ImagePixmap::frameDelay(int frame)
{
    if (frame >= 0 && frame < delays.size() && delays[frame] >= 1)
        return delays[frame];
    return 100;
}

bool ImagePixmap::crop(const QRect& rect)
{
    const QRect bounds(QPoint(0, 0), owner->imageSize(0));
    const QRect part = rect.intersected(bounds);
    if (!part.isValid() || part.isEmpty() || frames.isEmpty())
        return false;
    frames[0] = frames[0].copy(part);
    return true;
}

bool ImagePixmap::resize(int width, int height, int transformMode)
{
    const auto mode = static_cast<Qt::TransformationMode>(transformMode);
    if (width <= 0 && height <= 0)
        return false;
    for (QImage& frame : frames) {
        if (width > 0 && height > 0)
            frame = frame.scaled(width, height, Qt::IgnoreAspectRatio, mode);
        else if (height > 0)
            frame = frame.scaledToHeight(height, mode);
        else
            frame = frame.scaledToWidth(width, mode);
    }
    return true;
}

void ImagePixmap::setImage(const QImage& image)
{
    frames.clear();
    frames.append(image);
}

namespace {

// The full path form used to tell whether two names denote the same file (compared
// without regard to case, as the system does).
QString fullPathForm(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool ImagePixmap::saveAs(const ImageFormat* target, const QString& path, bool write)
{
    if (path.isEmpty() || !target)
        return false;
    if (!owner->modified && !owner->path().isEmpty() && owner->format->id == target->id) {
        if (fullPathForm(path).compare(fullPathForm(owner->path()), Qt::CaseInsensitive) == 0)
            return true;
        return owner->copyFileTo(path, true);
    }
    if (!target->has(ImageFormat::Writable))
        return false;

    if (orientationAngle(owner->orientation) != 0) {
        for (QImage& frame : frames)
            frame = rotated(frame, owner->orientation);
    }

    bool ok = false;
    if (!frames.isEmpty() && write) {
        QImage& first = frames[0];
        const QByteArray suffix = target->suffixes.value(0).toLatin1();
        if (target->id == 1 && (first.format() == QImage::Format_ARGB32 ||
                                first.format() == QImage::Format_ARGB32_Premultiplied)) {
            QImage flat(first.size(), QImage::Format_RGB32);
            flat.fill(0xFFFFFFFFu);
            {
                QPainter painter(&flat);
                painter.drawImage(0, 0, first);
            }
            first = flat;
            ok = first.save(path, suffix.constData(), 100);
        } else {
            ok = first.save(path, suffix.constData(), 100);
        }
        if (ok) {
            if (target->id == 1)
                writeBackDensity(path);
            owner->setModified(false);
        }
    }
    owner->orientation = 1;
    return ok;
}

void ImagePixmap::writeBackDensity(const QString& path)
{
    // Only a density that was really read from the file is carried over.
    if (!probed)
        return;
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb+");
    if (!f)
        return;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        if (length >= 18) {
            QByteArray buffer(int(length), Qt::Uninitialized);
            std::rewind(f);
            if (std::fread(buffer.data(), 1, size_t(length), f) == size_t(length)) {
                buffer[13] = char(jfifUnits);
                buffer[14] = char(jfifXDensity[0]);
                buffer[15] = char(jfifXDensity[1]);
                buffer[16] = char(jfifYDensity[0]);
                buffer[17] = char(jfifYDensity[1]);
                std::rewind(f);
                std::fwrite(buffer.constData(), 1, size_t(length), f);
            }
        }
    }
    std::fclose(f);
}
