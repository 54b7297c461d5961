// Pictures encoded in memory for fixtures: Qt's writers, and a JPEG given an EXIF block.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace testenv {

// `image` as Qt's writer for `format` ("png", "jpeg", ...) encodes it.
inline QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A w x h picture all of one colour, encoded.
inline QByteArray filledImage(int w, int h, const QColor& fill, const char* format)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return encodedImage(img, format);
}

// `jpeg` with an APP1 "Exif" segment holding `tiff` right after its start-of-image marker.
inline QByteArray withExifSegment(const QByteArray& jpeg, const QByteArray& tiff)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = payload.size() + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace testenv
