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

    int id = -1;
    int flags = 0;
    QString description;
    QStringList suffixes;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool isJpegFamily() const { return id >= 1 && id <= 5; }
    bool isTiff() const { return id == 8 || id == 9; }
    bool isRaw() const { return id >= 19 && id <= 30; }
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
    // Content first, then the text after the last '.' of path (the whole path without one).
    const ImageFormat* detect(const QString& path) const;

    // Content detection from the first 8 bytes: PNG, BMP ("BM"/"BA"), TIFF (classic and big,
    // both byte orders), JPEG. On success id is set; otherwise it is -1.
    static bool sniff(const QString& path, int& id);
    // The same test on bytes already read (at most the first 8 are looked at).
    static int sniffBytes(const unsigned char* data, size_t size);

private:
    QVector<ImageFormat*> table_;
    QMap<QString, int> bySuffix_;
    ImageFormat unknown_;
};
