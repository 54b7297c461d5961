// The format table and its lookups.
#include "codec/base/ImageFormats.h"

#include <QFile>

#include <cstring>

namespace {

struct Row {
    int id;
    const char* suffix;
    const char* description;
    int flags;
};

constexpr int W = ImageFormat::Writable;
constexpr int M = ImageFormat::MultiFrame;
constexpr int D = ImageFormat::Downscalable;

// The table in id order; id 35 has no format.
const Row kRows[] = {
    {0, "bmp", QT_TRANSLATE_NOOP("ImageFormats", "Bitmap"), W},
    {1, "jpg", QT_TRANSLATE_NOOP("ImageFormats", "JPEG File Interchange Format"), W | D},
    {2, "jpeg", QT_TRANSLATE_NOOP("ImageFormats", "JPEG File Interchange Format"), W | D},
    {3, "jpe", QT_TRANSLATE_NOOP("ImageFormats", "JPEG File Interchange Format"), W | D},
    {4, "tbi", QT_TRANSLATE_NOOP("ImageFormats", "JPEG File Interchange Format"), W | D},
    {5, "jfif", QT_TRANSLATE_NOOP("ImageFormats", "JPEG File Interchange Format"), W | D},
    {6, "png", QT_TRANSLATE_NOOP("ImageFormats", "Portable Network Graphics"), W},
    {7, "gif", QT_TRANSLATE_NOOP("ImageFormats", "Graphics Interchange Format"), M},
    {8, "tif", QT_TRANSLATE_NOOP("ImageFormats", "Tag Image File Format"), W},
    {9, "tiff", QT_TRANSLATE_NOOP("ImageFormats", "Tag Image File Format"), W},
    {10, "ico", QT_TRANSLATE_NOOP("ImageFormats", "ICO"), 0},
    {11, "psd", QT_TRANSLATE_NOOP("ImageFormats", "PhotoShop Document"), 0},
    {12, "psb", QT_TRANSLATE_NOOP("ImageFormats", "PhotoShop Big file"), 0},
    {13, "tga", QT_TRANSLATE_NOOP("ImageFormats", "Truevision Graphics Adapter file"), 0},
    {14, "svg", QT_TRANSLATE_NOOP("ImageFormats", "Scalable Vector Graphics"), 0},
    {15, "svgz", QT_TRANSLATE_NOOP("ImageFormats", "Scalable Vector Graphics"), 0},
    {16, "xbm", QT_TRANSLATE_NOOP("ImageFormats", "X11 Bitmap"), W},
    {17, "xpm", QT_TRANSLATE_NOOP("ImageFormats", "X11 Pixmap"), W},
    {18, "wdp", QT_TRANSLATE_NOOP("ImageFormats", "Windows Media Photo"), 0},
    {19, "crw", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {20, "cr2", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {21, "cr3", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {22, "arw", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {23, "nef", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {24, "raf", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {25, "dng", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {26, "pef", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {27, "orf", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {28, "mrw", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {29, "x3f", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {30, "rw2", QT_TRANSLATE_NOOP("ImageFormats", "RAW"), 0},
    {31, "webp", QT_TRANSLATE_NOOP("ImageFormats", "WEBP"), M},
    {32, "wmf", QT_TRANSLATE_NOOP("ImageFormats", "Windows Metafile"), 0},
    {33, "emf", QT_TRANSLATE_NOOP("ImageFormats", "Enhanced Metafile"), 0},
    {34, "xmind", QT_TRANSLATE_NOOP("ImageFormats", "XMIND"), 0},
    {36, "pcx", QT_TRANSLATE_NOOP("ImageFormats", "PCX"), 0},
    {37, "ppm", QT_TRANSLATE_NOOP("ImageFormats", "PPM"), 0},
    {38, "pbm", QT_TRANSLATE_NOOP("ImageFormats", "PPM"), 0},
    {39, "pgm", QT_TRANSLATE_NOOP("ImageFormats", "PPM"), 0},
    {40, "ras", QT_TRANSLATE_NOOP("ImageFormats", "RAS"), 0},
    {41, "wbmp", QT_TRANSLATE_NOOP("ImageFormats", "WBMP"), 0},
    {42, "wap", QT_TRANSLATE_NOOP("ImageFormats", "WBMP"), 0},
    {43, "wbm", QT_TRANSLATE_NOOP("ImageFormats", "WBMP"), 0},
    {44, "heic;heif", QT_TRANSLATE_NOOP("ImageFormats", "HEIC"), 0},
};

// What every registry holds alike, built once per process: the descriptors with their
// untranslated descriptions, and the suffix index. Registries share it (Qt's containers are
// implicitly shared), so building one costs a few reference counts and its translations.
struct SharedTable {
    QVector<ImageFormat> entries;
    QMap<QString, int> bySuffix;

    SharedTable()
    {
        entries.resize(ImageFormats::LastId + 1);
        for (const Row& row : kRows) {
            ImageFormat& f = entries[row.id];
            f.id = row.id;
            f.flags = row.flags;
            f.description = QString::fromUtf8(row.description);
            // A row may list several suffixes, separated by ';' (the first is the one saved with).
            f.suffixes = QString::fromLatin1(row.suffix).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            for (const QString& s : f.suffixes)
                bySuffix.insert(s, row.id);
        }
    }
};

const SharedTable& sharedTable()
{
    static const SharedTable table;
    return table;
}

} // namespace

ImageFormats::ImageFormats()
    : QObject(nullptr)
{
    const SharedTable& shared = sharedTable();
    table_ = shared.entries;
    bySuffix_ = shared.bySuffix;
    // The descriptions are translated with the translators installed now; rows next to each
    // other often share one (the JPEG family), which is translated once. The table is copied
    // only when a translation differs from the text it holds.
    const char* previous = nullptr;
    QString text;
    for (const Row& row : kRows) {
        if (!previous || std::strcmp(previous, row.description) != 0)
            text = tr(row.description);
        previous = row.description;
        if (table_.at(row.id).description != text)
            table_[row.id].description = text;
    }
}

ImageFormats::~ImageFormats() = default;

int ImageFormats::idForSuffix(const QString& name)
{
    const SharedTable& shared = sharedTable();
    auto it = shared.bySuffix.constFind(name.toLower());
    return it == shared.bySuffix.constEnd() ? -1 : it.value();
}

const ImageFormat* ImageFormats::entryAt(int id) const
{
    if (static_cast<unsigned>(id) > static_cast<unsigned>(LastId) || table_.at(id).id < 0)
        return &unknown_;
    return &table_.at(id);
}

const ImageFormat* ImageFormats::forSuffix(const QString& name) const
{
    auto it = bySuffix_.constFind(name.toLower());
    return it == bySuffix_.constEnd() ? &unknown_ : entryAt(it.value());
}

const ImageFormat* ImageFormats::detect(const QString& path) const
{
    int id = -1;
    if (sniff(path, id))
        return entryAt(id);
    return bySuffixOf(path);
}

const ImageFormat* ImageFormats::detect(const QString& path, const unsigned char* head, size_t size) const
{
    const int id = head ? sniffBytes(head, size) : -1;
    return id >= 0 ? entryAt(id) : bySuffixOf(path);
}

const ImageFormat* ImageFormats::bySuffixOf(const QString& path) const
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return forSuffix(dot < 0 ? path : path.mid(dot + 1));
}

int ImageFormats::sniffBytes(const unsigned char* d, size_t n)
{
    static const unsigned char png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::equal(png, png + 8, d))
        return ImageFormat::Png;
    if (n >= 2 && d[0] == 0x42 && (d[1] == 0x4D || d[1] == 0x41))
        return ImageFormat::Bmp;
    if (n >= 4) {
        const bool ii = d[0] == 0x49 && d[1] == 0x49 && (d[2] == 0x2A || d[2] == 0x2B) && d[3] == 0x00;
        const bool mm = d[0] == 0x4D && d[1] == 0x4D && d[2] == 0x00 && (d[3] == 0x2A || d[3] == 0x2B);
        if (ii || mm)
            return ImageFormat::Tif;
    }
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8)
        return ImageFormat::Jpg;
    return ImageFormat::Unrecognised;
}

bool ImageFormats::sniff(const QString& path, int& id)
{
    id = -1;
    QFile file(path);
    if (!file.exists())
        return false;
    unsigned char head[8];
    qint64 got = 0;
    if (file.open(QIODevice::ReadOnly))
        got = file.read(reinterpret_cast<char*>(head), sizeof head);
    if (got < 0)
        got = 0;
    id = sniffBytes(head, static_cast<size_t>(got));
    return id >= 0;
}

QByteArray ImageFormat::writerName() const
{
    if (isJpegFamily())
        return QByteArrayLiteral("jpeg");
    return suffixes.value(0).toLatin1();
}

QString ImageFormat::shortName() const
{
    if (isJpegFamily())
        return QStringLiteral("JPEG");
    if (isTiff())
        return QStringLiteral("TIFF");
    if (isRaw())
        return QStringLiteral("camera RAW");
    return suffixes.value(0).toUpper();
}

bool ImageFormats::looksTruncated(const QString& path, int id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return looksTruncatedBytes(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), id);
}

bool ImageFormats::looksTruncatedBytes(const unsigned char* data, size_t length, int id)
{
    if (!data)
        length = 0;
    const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(qMin<size_t>(length, 8)));
    // The signature of each format, as far as the file reaches: a file cut inside its
    // signature is truncated too, a file with other first bytes is not of the format at all.
    QByteArray signature;
    switch (id) {
    case ImageFormat::Png:
        signature = QByteArrayLiteral("\x89PNG\r\n\x1A\n");
        break;
    case ImageFormat::Jpg:
        signature = QByteArrayLiteral("\xFF\xD8");
        break;
    case ImageFormat::Gif:
        signature = QByteArrayLiteral("GIF8");
        break;
    case ImageFormat::Bmp:
        signature = QByteArrayLiteral("BM");
        break;
    default:
        return false;
    }
    if (head.isEmpty() || !signature.startsWith(head.left(signature.size())))
        return false;
    if (head.size() < signature.size())
        return true;
    // The last bytes of a complete file; a little padding after the end is tolerated.
    const size_t tailLength = qMin<size_t>(length, 64);
    const QByteArray tail = QByteArray::fromRawData(reinterpret_cast<const char*>(data + length - tailLength), int(tailLength));
    switch (id) {
    case ImageFormat::Png:
        return !tail.contains(QByteArrayLiteral("IEND"));
    case ImageFormat::Jpg:
        return !tail.contains(QByteArrayLiteral("\xFF\xD9"));
    case ImageFormat::Gif:
        return !tail.contains(';');
    default: {
        if (head.size() < 6)
            return true;
        const quint32 stated = quint32(uchar(head[2])) | quint32(uchar(head[3])) << 8 |
                               quint32(uchar(head[4])) << 16 | quint32(uchar(head[5])) << 24;
        // Some writers leave the field 0; only a stated size above the real one counts.
        return stated != 0 && quint64(stated) > quint64(length);
    }
    }
}

// The meta-object code of the header, compiled with this file: an object library's separate
// moc unit is not always among the objects that the libraries are made of.
#include "moc_ImageFormats.cpp"
