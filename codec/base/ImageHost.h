// What a decoding backend sees of the object that owns it: the file, the format registry,
// the state a load sets (format, size, downscaled), the orientation, the edit flag, the
// failure a load met, and the few operations backends need. ImageWrapper implements it;
// backends never see the wrapper class itself, so this header and ImageBase are all they
// need from the layer above them.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstddef>

#include "codec/base/ImageStatus.h"

struct ImageFormat;
class ImageFormats;

// What a backend's load (or a facts reader) found. The owner starts it from its own state
// (the detected format, the size the metadata gave) before the backend's load, the backend
// fills it, and the owner copies it into its fields once load() returned: format, size,
// downscaled, then the failure.
struct ImageLoadResult {
    const ImageFormat* format = nullptr;
    QSize size;
    bool downscaled = false;
    // The picture is incomplete: the file ends early and the decoder showed what it holds.
    bool incomplete = false;
    // The frames the container holds (a facts reader counts them).
    int frameCount = 0;
    ImageFailure failure;

    void fail(ImageStatus code, const ImageFormat* of = nullptr, const QString& detail = QString())
    {
        failure = ImageFailure::of(code, of, detail);
    }
};

class ImageHost {
public:
    virtual ~ImageHost() = default;

    // The absolute path of the file to decode.
    virtual QString path() const = 0;
    // The picture size as the host sees it (the full size when downscaled, else the
    // backend's oriented frame size); invalid without a backend.
    virtual QSize imageSize(int frame) = 0;
    // The backend's own frame count, as the host sees it.
    virtual int frameCount() = 0;
    // Copies the file to target; fails when target exists unless overwrite.
    virtual bool copyFileTo(const QString& target, bool overwrite) = 0;

    void setModified(bool flag) { modified = flag; }

    // The file's bytes, opened once by the owner (as a regular file only) for the whole load:
    // sniffing, the metadata reader and the backend's decoder all read these. Null, with
    // sourceOpen false, when the file could not be opened. They stay valid while the backend
    // lives when the backend sets keepSource during load (pages decoded on demand); otherwise
    // the owner lets them go once load() returned.
    const uchar* sourceData = nullptr;
    size_t sourceSize = 0;
    bool sourceOpen = false;
    bool keepSource = false;
    // The bytes as a QByteArray that does not copy them (for Qt's readers); empty when there
    // are none or they are more than a QByteArray holds.
    QByteArray sourceBytes() const
    {
        if (!sourceData || sourceSize > size_t(0x7FFFFFFF))
            return QByteArray();
        return QByteArray::fromRawData(reinterpret_cast<const char*>(sourceData), int(sourceSize));
    }
    // Whether another program shortened the file while its bytes were read: what lay past
    // its new end has read as zeros since, so a picture decoded meanwhile is not the file's.
    virtual bool sourceCut() const = 0;

    // What the backend's load found (above); backends write their results here only.
    ImageLoadResult loaded;

    // Why the last load failed: the backend's failure (where it knows better than the owner
    // can guess from the file afterwards: a picture over a limit, a missing codec plugin), or
    // the owner's guess. format names the format in the text ("truncated PNG").
    void setFailure(ImageStatus code, const ImageFormat* of = nullptr, const QString& detail = QString());
    void clearFailure() { failure = ImageFailure(); }
    ImageFailure failure;

    // The registry this host detects with; it outlives every backend of the host.
    ImageFormats* formats = nullptr;
    // The file's format: set by detection, then to what the backend's load decoded.
    const ImageFormat* format = nullptr;
    // Pixel size of the picture: from the metadata, then what the backend's load found.
    QSize size;
    // The backend decoded a huge picture at reduced size; size keeps the full size.
    bool downscaled = false;
    // Huge pictures may be decoded at screen size.
    bool allowDownscale = true;
    // A host that wants the picture at most this size (a thumbnail); invalid otherwise. Frame
    // 0 is then decoded no larger than it needs: a JPEG shrunk by its decoder to the smallest
    // scale not below the box (downscaled is set), a paged TIFF with only its first page
    // decoded up front (the others when asked for).
    QSize decodeBox;
    // The host may start the viewer launcher to fetch a missing codec plugin.
    bool launcherAllowed = true;
    // The load reads the file's facts only (no pixel is decoded): the backend row's facts
    // reader fills the load result instead of a backend's load.
    bool factsOnly = false;
    // The number of frames the container holds, as the facts reader counted them.
    int factsFrameCount = 0;
    // The picture decoded is incomplete: the file ends early and the decoder showed what it
    // holds (the rows past the end in its fill); the load counts as a success.
    bool incomplete = false;
    // The picture was changed since it was loaded (read by saveAs).
    bool modified = false;
    // EXIF orientation 1..8.
    int orientation = 1;
};
