// The fixed table of image formats, with lookups by id, by suffix (or a decoder's format
// name) and by content. Every wrapper and every metadata record builds its own registry;
// it never changes after construction.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

struct ImageFormat {
    enum Flag { Writable = 1, MultiFrame = 2, Downscalable = 8 };
    // The ids the decoding layer branches on, by name; the table in ImageFormats.cpp holds
    // every id. Groups: JpegFirst..JpegLast, Tif and Tiff, RawFirst..RawLast.
    enum Id {
        Unrecognised = -1,
        Bmp = 0,
        Jpg = 1,
        JpegFirst = Jpg,
        JpegLast = 5,
        Png = 6,
        Gif = 7,
        Tif = 8,
        Tiff = 9,
        Ico = 10,
        Tga = 13,
        Svg = 14,
        Svgz = 15,
        Xbm = 16,
        Xpm = 17,
        RawFirst = 19,
        RawLast = 30,
        Webp = 31,
        Wmf = 32,
        Emf = 33,
        Xmind = 34,
        Pcx = 36,
        Pbm = 38,
        Ras = 40,
        Heic = 44,
    };

    int id = -1;
    int flags = 0;
    QString description;
    QStringList suffixes;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool is(Id which) const { return id == which; }
    bool isJpegFamily() const { return id >= JpegFirst && id <= JpegLast; }
    bool isTiff() const { return id == Tif || id == Tiff; }
    bool isRaw() const { return id >= RawFirst && id <= RawLast; }
    bool isMetafile() const { return id == Wmf || id == Emf; }
    bool isRecognised() const { return id != Unrecognised; }
    // The name of the format in a failure text: "JPEG" for the family, "TIFF" for both
    // TIFF ids, otherwise the first suffix in capitals; empty when unrecognised.
    QString shortName() const;
    // The Qt image writer or reader name of the format: "jpeg" for every JPEG id (the Qt
    // writer knows no "jpe", "tbi" or "jfif"), otherwise the first suffix.
    QByteArray writerName() const;
};

class ImageFormats : public QObject {
    Q_OBJECT
public:
    enum { LastId = 44 };

    ImageFormats();
    ~ImageFormats() override;

    // The descriptor of id; the unrecognised descriptor for ids outside 0..44 and for 35.
    const ImageFormat* entryAt(int id) const;
    // The descriptor whose suffix equals name in lower case; unrecognised when none.
    const ImageFormat* forSuffix(const QString& name) const;
    const ImageFormat* unrecognised() const { return &unknown_; }
    // The id forSuffix would answer, without building a registry (-1 when none).
    static int idForSuffix(const QString& name);
    // Content first, then the text after the last '.' of path (the whole path without one).
    const ImageFormat* detect(const QString& path) const;
    // The same over the file's first bytes, already read (head may be null: suffix only).
    const ImageFormat* detect(const QString& path, const unsigned char* head, size_t size) const;
    // The text after the last '.' of path (the whole path without one) as a suffix.
    const ImageFormat* bySuffixOf(const QString& path) const;

    // Content detection from the first 8 bytes: PNG, BMP ("BM"/"BA"), TIFF (classic and big,
    // both byte orders), JPEG. On success id is set; otherwise it is -1.
    static bool sniff(const QString& path, int& id);
    // The same test on bytes already read (at most the first 8 are looked at).
    static int sniffBytes(const unsigned char* data, size_t size);
    // Whether the file at path, whose content is of format id, stops before its end: a PNG
    // without its IEND chunk, a JPEG without its end-of-image marker, a GIF without its
    // trailer, a bitmap shorter than its header's file size. False for other formats.
    static bool looksTruncated(const QString& path, int id);
    // The same test over the file's bytes.
    static bool looksTruncatedBytes(const unsigned char* data, size_t size, int id);

private:
    // Indexed by id; ids without a format hold the unrecognised id. Never changed after
    // construction, so pointers into it stay valid for the registry's life.
    QVector<ImageFormat> table_;
    QMap<QString, int> bySuffix_;
    ImageFormat unknown_;
};
