// Helpers for the codec tests: codec objects, small pictures on disk.
#pragma once

#include <QFileInfo>
#include <QImage>
#include <QString>
#include <memory>

#include "codec/ImgkitInterface.h"
#include "codec/KPhotoImage.h"
#include "tests/common/fresh_machine.h"

namespace codectest {

struct CodecDeleter {
    void operator()(ImgkitInterface* c) const { ReleasePhotoCodec(c); }
};
using Codec = std::unique_ptr<ImgkitInterface, CodecDeleter>;

inline Codec makeCodec() { return Codec(CreatePhotoCodec()); }

inline bool load(ImgkitInterface* c, const QString& path)
{
    return c->load(reinterpret_cast<const char16_t*>(path.utf16()));
}

inline QSharedPointer<ImageWrapper> wrapperOf(ImgkitInterface* c)
{
    return static_cast<KPhotoImage*>(c)->wrapper();
}

inline QString tempDir(const char* hint) { return QString::fromStdString(testenv::makeTempDir(hint)); }

// A picture with a distinct colour in each corner, so rotations can be told apart:
// top-left red, top-right green, bottom-left blue, bottom-right white.
inline QImage cornerImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::black);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(w - 1, 0, qRgb(0, 255, 0));
    img.setPixel(0, h - 1, qRgb(0, 0, 255));
    img.setPixel(w - 1, h - 1, qRgb(255, 255, 255));
    return img;
}

inline QString writePng(const QString& dir, const QString& name, const QImage& img)
{
    const QString path = dir + QLatin1Char('/') + name;
    img.save(path, "png");
    return path;
}

inline QString corpus(const char* rel) { return QString::fromStdString(testenv::corpusDir()) + QLatin1Char('/') + QLatin1String(rel); }

} // namespace codectest
