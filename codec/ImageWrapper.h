// One image file the host has loaded: reads its metadata, detects its format, creates the
// one decoding backend that fits (the first row of the backend table that takes the format)
// and forwards the host's requests to it. Backends see it through ImageHost only.
#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include "codec/base/ImageFormats.h"
#include "codec/base/ImageHost.h"
#include "platform/system/files.h"

class ImageBase;
class PhotoMetadata;

class ImageWrapper : public QObject, public ImageHost {
    Q_OBJECT
public:
    ~ImageWrapper() override;

    // Builds the wrapper for path and lets its backend decode the file.
    static QSharedPointer<ImageWrapper> create(const QString& path, bool allowDownscale);
    // The same for a host that wants the picture at most decodeBox in size (ImageHost).
    static QSharedPointer<ImageWrapper> create(const QString& path, bool allowDownscale, const QSize& decodeBox);
    // What a host asks of one load.
    struct Options {
        bool allowDownscale = true;
        QSize decodeBox;           // ImageHost::decodeBox
        bool factsOnly = false;    // ImageHost::factsOnly: no backend, no pixel decoded
        bool launcherAllowed = true;
    };
    static QSharedPointer<ImageWrapper> create(const QString& path, const Options& options);

    // The absolute path of fileName (an absolute fileName is returned unchanged).
    QString path() const override;
    QImage image(int frame, int maxWidth, int maxHeight);
    QSize imageSize(int frame) override;
    int frameCount() override;
    // Copies the file to target; fails when target exists unless overwrite, and on a target
    // the caller may not write.
    bool copyFileTo(const QString& target, bool overwrite) override;
    bool sourceCut() const override { return source_.cut(); }

    // For a wrapper of facts only: frame 0 (width x height) decoded straight into the caller's
    // buffer as straight RGBA (ImagePixmap::decodeRgba), nothing kept; incomplete is set as a
    // load would set it. False when the file is not one that path takes or the decode did not
    // succeed: the caller then decodes the file as load() does.
    bool decodeRgba(uint8_t* buffer, int width, int height, size_t stride, size_t bufferSize);
    // Whether decodeRgba takes this wrapper's file (it may still fail on the file's data).
    bool takesRgba();

    ImageBase* backendObject() const { return backend; }
    // Why the metadata could not be read (Ok when it was, or when the format has none).
    ImageFailure metadataFailure() const { return metadataFailure_; }

    QString fileName;
    ImageBase* backend = nullptr;
    QSharedPointer<PhotoMetadata> metadata;
    // What the codec libraries reported (warnings and errors, "library: text") while the
    // backend decoded the file; the library itself prints nothing. The last one ends the
    // failure text of a load that failed.
    QStringList messages;

private:
    ImageWrapper();
    QString absolutePath_;
    ImageFailure metadataFailure_;
    // The file, opened once for the load (ImageHost::sourceData).
    sys::FileBytes source_;
    // False with errno set (EINVAL: not a regular file, nor a directory) when it cannot be opened.
    bool openSource();
    void closeSource();
    bool readFileInfo(const QString& absolutePath);
    bool createBackend();
    // The facts-only load: the backend row's facts reader in place of a backend.
    bool readFacts(const ImageFormat* detected);
    // The load result starts from the wrapper's own state and is copied back once the
    // backend (or facts reader) is done.
    void startLoadResult();
    void takeLoadResult();
    // The reason for a failed load that the backend did not state: guessed from the file.
    void classifyFailure(const ImageFormat* detected);
};
