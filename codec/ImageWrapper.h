// One image file the host has loaded: reads its metadata, detects its format, creates the
// one decoding backend that fits and forwards the host's requests to it. Backends read and
// write the public fields directly.
#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QSize>
#include <QString>

#include "codec/ImageFormats.h"

class ImageBase;
class PhotoMetadata;

class ImageWrapper : public QObject {
    Q_OBJECT
public:
    ~ImageWrapper() override;

    // Builds the wrapper for path and lets its backend decode the file.
    static QSharedPointer<ImageWrapper> create(const QString& path, bool allowDownscale);

    // The absolute path of fileName (an absolute fileName is returned unchanged).
    QString path() const;
    QImage image(int frame, int maxWidth, int maxHeight);
    QSize imageSize(int frame);
    int frameCount();
    void setModified(bool flag) { modified = flag; }
    // Copies the file to target; fails when target exists unless overwrite, and on a target
    // the caller may not write.
    bool copyFileTo(const QString& target, bool overwrite);

    ImageBase* backendObject() const { return backend; }

    QString fileName;
    const ImageFormat* format = nullptr;
    QSize size;
    bool downscaled = false;
    bool allowDownscale = true;
    bool modified = false;
    int orientation = 1;
    ImageBase* backend = nullptr;
    QSharedPointer<PhotoMetadata> metadata;
    ImageFormats* formats = nullptr;

private:
    ImageWrapper();
    QString absolutePath_;
    bool readFileInfo(const QString& absolutePath);
    bool createBackend();
};
