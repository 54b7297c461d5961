// PhotoMetadata: chooses the metadata source by format id and copies what it finds.
#include "backends/PhotoMetadata.h"

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QStringList>
#include <climits>
#include <cstring>
#include <utility>

#include "backends/ExifContainers.h"
#include "backends/ExifData.h"
#include "codec/base/WicCodec.h"
#include "platform/com/com.h"
#include "platform/system/files.h"
#include "plugins/PCodecPluginManager.h"

namespace {

bool isJpegId(int id) { return id >= ImageFormat::JpegFirst && id <= ImageFormat::JpegLast; }
bool isRawId(int id) { return id >= ImageFormat::RawFirst && id <= ImageFormat::RawLast; }
constexpr int HeicId = ImageFormat::Heic;
constexpr int PngId = ImageFormat::Png;
constexpr int WebpId = ImageFormat::Webp;

// HEIC metadata comes from the external codec plugin: readable when the plugin can be
// located, its EXIF block handed out by a codec object for the file.
bool heicPluginLocated()
{
    QString codecPath, codecVersion;
    return PCodecPluginManager::instance()->locatePlugin(codecPath, codecVersion);
}

QByteArray heicExifBlock(const QString& path)
{
    return PCodecPluginManager::instance()->readExifData(path);
}

// The turn the primary item's rotation property gives the picture the plugin hands over.
int heicQuarterTurns(const QString& path)
{
    sys::FileBytes file;
    if (!file.open(QFile::encodeName(path).toStdString()))
        return 0;
    return heifPrimaryRotation(file.data(), file.size());
}

// The EXIF item of a HEIF file as an APP1 payload ("Exif\0\0" and the TIFF structure), from
// the facts read from its boxes; empty when it has none.
QByteArray heifContainerExif(const uchar* data, const HeifFacts& facts)
{
    if (!facts.hasExif || facts.exifLength > size_t(0x7FFFFFF0))
        return QByteArray();
    return QByteArray("Exif\0\0", 6) +
           QByteArray(reinterpret_cast<const char*>(data + facts.exifOffset), int(facts.exifLength));
}

QString fromBytes(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

// "2019:05:04 13:45:10" -> "2019-05-04 13:45:10"; anything not made of exactly two
// space-separated parts stays as stored.
QString reformatDateTime(const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return stored;
    QString date = parts[0];
    date.replace(QLatin1Char(':'), QLatin1Char('-'));
    return date + QLatin1Char(' ') + parts[1];
}

} // namespace

ImageStatus PhotoMetadata::statusOf(int code)
{
    switch (code) {
    case ExifOk:
        return ImageStatus::Ok;
    case ExifNotJpeg:
        return ImageStatus::NotOfFormat;
    case ExifNoData:
        return ImageStatus::NoExif;
    case ExifByteOrder:
    case ExifCorrupt:
        return ImageStatus::CorruptExif;
    case -1:
        return ImageStatus::CannotOpen;
    case 1:
        return ImageStatus::NoRawReader;
    default:
        return ImageStatus::CorruptExif;
    }
}

QString PhotoMetadata::errorText(int code)
{
    switch (code) {
    case -1:
        return imageStatusText(ImageStatus::CannotOpen);
    case 1:
        return imageStatusText(ImageStatus::NoRawReader);
    default:
        return QString::fromStdString(exifErrorText(code));
    }
}

PhotoMetadata::PhotoMetadata() = default;
PhotoMetadata::~PhotoMetadata() = default;

bool PhotoMetadata::setSource(const QString& path, const uchar* data, size_t size)
{
    if (path.isEmpty())
        return false;
    hasSource_ = true;
    source_ = data;
    sourceSize_ = data ? size : 0;
    fileInfo.setFile(path);
    formatId = data ? ImageFormats::idForSuffix(fileInfo.suffix()) : -1;
    if (isJpegId(formatId) || isRawId(formatId) || formatId == PngId || formatId == WebpId)
        return true;
    if (formatId == HeicId)
        return heicPluginLocated();
    return false;
}

bool PhotoMetadata::bytesOf(sys::FileBytes& file, const unsigned char** data, size_t* size)
{
    if (hasSource_) {
        *data = source_;
        *size = sourceSize_;
        return source_ != nullptr || sourceSize_ == 0;
    }
    if (!file.open(QFile::encodeName(fileInfo.filePath()).toStdString()))
        return false;
    *data = file.data();
    *size = file.size();
    return true;
}

bool PhotoMetadata::setFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    hasSource_ = false;
    source_ = nullptr;
    sourceSize_ = 0;
    fileInfo.setFile(path);
    formatId = ImageFormats::idForSuffix(fileInfo.suffix());
    // The readability test opens the file as read() will: only a regular file, and without
    // waiting (a FIFO in a photo's place never blocks the caller).
    if (!sys::isReadableRegularFile(QFile::encodeName(path).toStdString()))
        formatId = -1;
    if (isJpegId(formatId) || isRawId(formatId) || formatId == PngId || formatId == WebpId)
        return true;
    if (formatId == HeicId)
        return heicPluginLocated();
    return false;
}

int PhotoMetadata::read()
{
    if (isJpegId(formatId))
        return readJpeg();
    if (formatId == HeicId) {
        if (!hasSource_)
            return readExifBlock(heicExifBlock(fileInfo.filePath()), heicQuarterTurns(fileInfo.filePath()));
        // One walk of the boxes gives both the EXIF item and the turn.
        HeifFacts facts;
        if (!source_ || !readHeifFacts(source_, sourceSize_, &facts))
            return readExifBlock(QByteArray(), 0);
        return readExifBlock(heifContainerExif(source_, facts), facts.turns & 3);
    }
    if (isRawId(formatId))
        return readRaw();
    if (formatId == PngId || formatId == WebpId)
        return readContainerExif();
    return 0;
}

int PhotoMetadata::readContainerExif()
{
    sys::FileBytes file;
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (!bytesOf(file, &data, &size)) {
        formatId = -1;
        return -1;
    }
    size_t offset = 0, length = 0;
    const bool found = data && (formatId == PngId ? findPngExif(data, size, &offset, &length)
                                                  : findWebpExif(data, size, &offset, &length));
    if (!found) {
        formatId = -1;
        return ExifNoData;
    }
    // The parser takes an APP1 payload: the TIFF structure behind "Exif\0\0".
    QByteArray block;
    if (length < 6 || std::memcmp(data + offset, "Exif\0\0", 6) != 0)
        block = QByteArray("Exif\0\0", 6);
    block.append(reinterpret_cast<const char*>(data + offset), int(qMin<size_t>(length, 0x7FFFFFFF - 6)));
    // The decoders of these formats hand the stored pixels over: the orientation stays and is
    // applied as for a JPEG.
    return takeExifSegment(block);
}

int PhotoMetadata::readJpeg()
{
    // The parser needs the file only as addressable bytes: a camera file is mapped (its
    // EXIF is at the front, the rest is never touched), a small one read.
    sys::FileBytes file;
    const unsigned char* data = nullptr;
    size_t length = 0;
    if (!bytesOf(file, &data, &length)) {
        formatId = -1;
        return -1;
    }
    ExifData exif;
    exif.clear();
    const int rc = exif.parseJpeg(data, length);
    if (rc != ExifOk) {
        formatId = -1;
        return rc;
    }
    take(exif, data, length);
    return 0;
}

int PhotoMetadata::readExifBlock(const QByteArray& block, int quarterTurns)
{
    if (block.isEmpty())
        return 0;
    const int rc = takeExifSegment(block);
    if (rc != ExifOk)
        return rc;
    // The codec plugin hands the picture over already turned by the container's rotation;
    // the EXIF pixel dimensions are those of the stored picture, so they swap only when that
    // rotation is a quarter or three quarters. The EXIF orientation is not applied again.
    if (quarterTurns % 2 != 0)
        std::swap(width, height);
    orientation = 1;
    return 0;
}

int PhotoMetadata::takeExifSegment(const QByteArray& block)
{
    const auto* data = reinterpret_cast<const unsigned char*>(block.constData());
    ExifData exif;
    exif.clear();
    const int rc = exif.parseExifSegment(data, size_t(block.size()));
    if (rc != ExifOk) {
        formatId = -1;
        return rc;
    }
    take(exif, data, size_t(block.size()));
    return 0;
}

void PhotoMetadata::take(const ExifData& exif, const unsigned char* data, size_t length)
{
    height = exif.pixelYDimension;
    width = exif.pixelXDimension;
    dateTime = reformatDateTime(fromBytes(exif.dateTime));
    make = fromBytes(exif.make);
    model = fromBytes(exif.model);
    lensModel = fromBytes(exif.lens.lensModel);
    aperture = float(exif.fNumber);
    apertureMax = float(exif.maxAperture);
    exposureTime = float(exif.exposureTime);
    exposureCompensation = float(exif.exposureBias);
    isoSpeed = exif.isoSpeed;
    focalLength = float(exif.focalLength);
    meteringMode = exif.meteringMode;
    flash = exif.flash;
    flashReturn = exif.flashReturn;
    flashMode = exif.flashMode;
    whiteBalance = exif.whiteBalance;
    lightSource = exif.lightSource;
    exposureProgram = exif.exposureProgram;
    orientation = exif.orientation;
    thumbnailOrientation = exif.thumbnailOrientation;

    // The thumbnail's bytes are kept (the file's mapping ends with read()); thumbnail()
    // decodes them.
    thumbnailBytes_.clear();
    thumbnailImage_ = QImage();
    thumbnailDecoded_ = false;
    const uint32_t offset = exif.thumbnailOffset;
    if (offset != 0 && offset != ExifData::NoOffset && offset < length) {
        const size_t available = length - offset;
        size_t take = exif.thumbnailLength < available ? exif.thumbnailLength : available;
        take = take < size_t(INT_MAX) ? take : size_t(INT_MAX);
        if (take > 0)
            thumbnailBytes_ = QByteArray(reinterpret_cast<const char*>(data) + offset, int(take));
    }
}

QImage PhotoMetadata::thumbnail() const
{
    if (!thumbnailDecoded_ && !thumbnailBytes_.isEmpty()) {
        // Balanced on this thread whatever it answers (S_OK or S_FALSE), so a caller's own
        // initialisation is left as it was.
        const com::HRESULT init = com::CoInitialize(nullptr);
        thumbnailImage_ = wicDecodeMemory(thumbnailBytes_);
        if (com::succeeded(init))
            com::CoUninitialize();
        thumbnailDecoded_ = true;
    }
    return thumbnailImage_;
}

int PhotoMetadata::readRaw()
{
    QImageReader reader(fileInfo.filePath());
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return 1;
    // A reader that publishes its text before decoding (the RAW plugin does) is not asked to
    // decode the picture here: the backend decodes it once, right after.
    if (!reader.supportsOption(QImageIOHandler::Description))
        reader.read();
    auto text = [&reader](const char* key) { return reader.text(QLatin1String(key)); };
    height = text("Height").toUInt();
    width = text("Width").toUInt();
    dateTime = text("DateTime");
    make = text("Make");
    model = text("Model");
    lensModel = text("LensModel");
    aperture = text("Aperture").toFloat();
    apertureMax = text("ApertureMax").toFloat();
    exposureTime = text("ExposureTime").toFloat();
    exposureCompensation = text("ExposureCom").toFloat();
    isoSpeed = text("ISOSpeed").toUShort();
    focalLength = text("FocalLen").toFloat();
    meteringMode = text("MeteringMode").toUShort();
    flash = text("Flash").toUShort();
    whiteBalance = text("WhiteBalance").toUInt();
    lightSource = text("LightSource").toUShort();
    exposureProgram = text("ExposureProgram").toUShort();
    orientation = text("Orientation").toUShort();
    return 0;
}
