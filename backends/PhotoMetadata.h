// The camera metadata of one image file: size, orientation, date, camera and exposure data
// and the embedded thumbnail. JPEG files (format ids 1-5) are parsed by the EXIF parser,
// HEIC files (44) through the EXIF block their codec plugin delivers, camera RAW files
// (19-30) through the text keys the RAW image-format plugin publishes, PNG (6) and WebP (31)
// through the EXIF block of their eXIf / EXIF chunk (orientation applied as for JPEG).
//
// Usage: setFile(path), then read(); read() answers 0 when the fields are filled. Numeric
// fields start at 0. For JPEG and HEIC, a value the file does not state keeps the parser's
// "not stated" marker (0xFFFF, 0xFFFFFFFF or -1.0); the RAW path gives 0 for a missing key.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include "codec/base/ImageFormats.h"
#include "codec/base/ImageStatus.h"

struct ExifData;
namespace sys {
class FileBytes;
}

class PhotoMetadata {
public:
    PhotoMetadata();
    ~PhotoMetadata();
    PhotoMetadata(const PhotoMetadata&) = delete;
    PhotoMetadata& operator=(const PhotoMetadata&) = delete;

    // Takes the file; true when its format has metadata this record can read: JPEG and RAW
    // suffixes, and HEIC when its codec plugin can be located.
    bool setFile(const QString& path);
    // setFile for a caller that has opened the file already and holds its bytes (data null
    // when it could not be opened): read() parses them instead of opening the file again.
    // They must stay valid until read() returned.
    bool setSource(const QString& path, const uchar* data, size_t size);
    // Fills the fields: 0 on success, the parser's code (1982-1985) for a malformed JPEG or
    // EXIF block, -1 when the JPEG cannot be opened, 1 when no RAW reader takes the file.
    // After a failure the fields are unchanged and formatId is -1.
    int read();
    // The HEIC part of read() over an EXIF block (an APP1 payload: "Exif\0\0" and the TIFF
    // structure) as the codec plugin delivers it, for a picture whose container turns it by
    // quarterTurns (heifPrimaryRotation): width and height swap when that is odd, and the
    // orientation becomes 1. An empty block fills nothing and gives 0.
    int readExifBlock(const QByteArray& block, int quarterTurns);

    // What a result of read() means, as a load status and as a text.
    static ImageStatus statusOf(int code);
    static QString errorText(int code);

    quint32 height = 0, width = 0;
    QString dateTime;
    QString make, model, lensModel;
    float aperture = 0, apertureMax = 0, exposureTime = 0, exposureCompensation = 0;
    quint16 isoSpeed = 0;
    float focalLength = 0;
    quint16 meteringMode = 0, flash = 0, flashReturn = 0, flashMode = 0;
    quint32 whiteBalance = 0;
    quint16 lightSource = 0, exposureProgram = 0;
    // EXIF orientation 1-8 of the main image; 0 when the file states none.
    quint16 orientation = 0;
    quint16 thumbnailOrientation = 0;
    // The IFD1 JPEG thumbnail, decoded at the first call after read() (a host seldom asks
    // for it, and every read would pay for a decode); null when the file has none or it
    // does not decode. The decode starts COM on the calling thread when the caller has not.
    QImage thumbnail() const;
    QFileInfo fileInfo;
    int formatId = -1;

private:
    int readJpeg();
    int readRaw();
    // PNG (eXIf chunk) and WebP (EXIF chunk): the block through the EXIF parser.
    int readContainerExif();
    // Parses block (an APP1 payload) and takes what it holds; ExifOk, or the parser's code
    // with formatId set to -1.
    int takeExifSegment(const QByteArray& block);
    // Copies the parser's fields; data/length is what was parsed (for the thumbnail).
    void take(const ExifData& exif, const unsigned char* data, size_t length);

    // The file's bytes when the caller holds them (setSource).
    const uchar* source_ = nullptr;
    size_t sourceSize_ = 0;
    bool hasSource_ = false;
    // The bytes read() parses: the caller's, or the file opened into file.
    bool bytesOf(sys::FileBytes& file, const unsigned char** data, size_t* size);

    QByteArray thumbnailBytes_;     // the thumbnail's JPEG bytes as read
    mutable QImage thumbnailImage_; // decoded from them when first asked for
    mutable bool thumbnailDecoded_ = false;
};
