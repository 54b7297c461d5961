// RawHandler: LibRaw parsing for the text keys, LibRaw decoding for the picture.
#include "qtplugins/raw/RawHandler.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <libraw/libraw.h>

namespace {

const char* const kSuffixes[] = {"crw", "cr2", "cr3", "arw", "nef", "raf",
                                 "dng", "pef", "orf", "mrw", "x3f", "rw2"};

// LibRaw's flip code -> EXIF orientation.
int orientationOfFlip(int flip)
{
    // Indexed by the flip code: 3 gives 3 (half turn), 5 gives 8 and 6 gives 6 (the quarter
    // turns). A code outside 0 to 7 counts as upright, 1.
    static const int table[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? table[flip] : 1;
}

// Builds an unsigned value from up to 4 bytes in the file's byte order: the bytes 01 02 give 513
// when `intel` is set and 258 otherwise.
uint32_t get(const unsigned char* p, unsigned size, bool intel)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v = intel ? v | (uint32_t(p[i]) << (8 * i)) : (v << 8) | p[i];
    return v;
}

// Called by LibRaw for every tag it meets in an EXIF IFD, with the stream at the value.
void onExifTag(void* context, int tag, int type, int count, unsigned int order, void* stream, INT64)
{
    auto* v = static_cast<RawHandler::ExifValues*>(context);
    auto* ds = static_cast<LibRaw_abstract_datastream*>(stream);
    if (!v || !ds || count < 1)
        return;
    // 0x4949 is "II", the TIFF mark for little-endian data; other values are read as big-endian.
    const bool intel = order == 0x4949;
    unsigned char b[8];
    // The TIFF type sets the width: 2 bytes for types 3 and 8, 4 for 4 and 9, 1 for type 1.
    // Another type or a short read leaves `out` as it was, so the tag counts as absent. Only the
    // first value of an array is read.
    auto integer = [&](int& out) {
        const unsigned size = type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4 : type == 1 ? 1 : 0;
        if (size && ds->read(b, 1, size) == int(size))
            out = int(get(b, size, intel));
    };
    auto rational = [&](bool& has, double& out) {
        if ((type != 5 && type != 10) || ds->read(b, 1, 8) != 8)
            return;
        const uint32_t num = get(b, 4, intel), d = get(b + 4, 4, intel);
        // A zero denominator is stored as 0 and still counts as present, which avoids a division
        // by zero.
        if (d == 0) {
            out = 0;
        } else if (type == 10) {
            // Signed rationals need the casts: -1/3 is stored as 0xFFFFFFFF over 3, which would
            // come out as 1431655765 if read unsigned.
            out = double(int32_t(num)) / double(int32_t(d));
        } else {
            out = double(num) / double(d);
        }
        has = true;
    };
    switch (tag) {
    case 0x8822: integer(v->exposureProgram); break;
    case 0x9204: rational(v->hasBias, v->bias); break;
    case 0x9205: rational(v->hasMaxAperture, v->maxAperture); break;
    case 0x9207: integer(v->meteringMode); break;
    case 0x9208: integer(v->lightSource); break;
    case 0x9209: integer(v->flash); break;
    case 0xA403: integer(v->whiteBalance); break;
    default: break;
    }
}

QString number(double v)
{
    // Seven significant digits hide the noise of LibRaw's floats: a shutter time of 0.01f prints
    // as 0.01, not 0.00999999978. Very small values switch to exponent form, so 1/16000 prints as
    // 6.25e-05.
    return QString::number(v, 'g', 7);
}

// One "Key: value" pair of the Description text; values never hold the pair separator.
void add(QStringList& pairs, const char* key, const QString& value)
{
    // simplified() turns each run of whitespace, line breaks included, into one space, so no value
    // can contain the blank line that separates pairs. A blank value adds no pair.
    QString clean = value.simplified();
    if (!clean.isEmpty())
        pairs << QLatin1String(key) + QLatin1String(": ") + clean;
}

} // namespace

RawHandler::RawHandler() = default;
RawHandler::~RawHandler() = default;

// Matches the bare suffix without regard to case: "NEF" is accepted, ".nef" is not.
bool RawHandler::isRawSuffix(const QByteArray& format)
{
    const QByteArray f = format.toLower();
    for (const char* s : kSuffixes)
        if (f == s)
            return true;
    return false;
}

namespace {

// LibRaw's own data-error callback prints to stderr; its word goes through Qt's message
// handler instead, which the host (or the CLI) decides to show.
void onDataError(void*, const char* file, const int offset)
{
    if (offset < 0)
        qWarning("LibRaw: %s: unexpected end of file", file ? file : "");
    else
        qWarning("LibRaw: %s: corrupt data near offset %d", file ? file : "", offset);
}

} // namespace

// Opens the same source for probe() and for each read(). The first call settles it: the device's
// file by name if it exists, otherwise the device's whole content, kept in buffer_ because a
// sequential device cannot be read a second time.
int RawHandler::openInto(LibRaw& processor) const
{
    processor.set_dataerror_handler(onDataError, nullptr);
    if (fileName_.isEmpty() && buffer_.isEmpty()) {
        auto* file = qobject_cast<QFile*>(device());
        if (file && !file->fileName().isEmpty() && QFile::exists(file->fileName())) {
            fileName_ = file->fileName();
        } else if (device()) {
            buffer_ = device()->readAll();
        }
    }
    if (!fileName_.isEmpty())
        return processor.open_file(QFile::encodeName(fileName_).constData());
    if (buffer_.isEmpty())
        return LIBRAW_IO_ERROR;
    // LibRaw reads from this memory without copying it, so buffer_ must stay unchanged while the
    // processor is in use.
    return processor.open_buffer(buffer_.data(), size_t(buffer_.size()));
}

bool RawHandler::probe() const
{
    if (probed_)
        return readable_;
    // Set before the attempt, so a file that fails to open is not parsed again by later calls.
    probed_ = true;
    auto processor = std::make_unique<LibRaw>(0);
    exif_ = ExifValues();
    // Must be installed before openInto(), since LibRaw meets the EXIF tags while it opens the
    // file.
    processor->set_exifparser_handler(onExifTag, &exif_);
    if (openInto(*processor) != LIBRAW_SUCCESS)
        return false;
    const libraw_data_t& d = processor->imgdata;
    if (d.sizes.width == 0 || d.sizes.height == 0)
        return false;
    readable_ = true;

    // Everything LibRaw knows before it decodes; the sizes of the decoded picture follow
    // from adjust_sizes_info_only(), which leaves them turned by the flip.
    const int flip = d.sizes.flip;
    const QString make = QString::fromUtf8(d.idata.make);
    const QString model = QString::fromUtf8(d.idata.model);
    const QString lens = QString::fromUtf8(d.lens.Lens);
    const float aperture = d.other.aperture, shutter = d.other.shutter;
    const float iso = d.other.iso_speed, focal = d.other.focal_len;
    const float lensMaxAp = d.lens.EXIF_MaxAp;
    const time_t stamp = d.other.timestamp;
    processor->adjust_sizes_info_only();
    int w = processor->imgdata.sizes.iwidth, h = processor->imgdata.sizes.iheight;
    // Flip bit 4 marks a quarter turn. Swapping back gives the size of the unturned picture that
    // read() delivers: with flip 6, 4000 x 6000 becomes 6000 x 4000, and the Orientation pair
    // tells the caller how to turn it.
    if (flip & 4)
        std::swap(w, h);
    size_ = QSize(w, h);

    QStringList pairs;
    add(pairs, "Height", QString::number(h));
    add(pairs, "Width", QString::number(w));
    if (stamp > 0)
        add(pairs, "DateTime", QDateTime::fromSecsSinceEpoch(qint64(stamp), Qt::LocalTime)
                                   .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    add(pairs, "Make", make);
    add(pairs, "Model", model);
    add(pairs, "LensModel", lens);
    if (aperture > 0)
        add(pairs, "Aperture", number(aperture));
    // The EXIF tag holds an APEX value while LibRaw's field is an f-number, so the fallback
    // converts it: f/4 gives 2 * log2(4) = 4.
    if (exif_.hasMaxAperture)
        add(pairs, "ApertureMax", number(exif_.maxAperture));
    else if (lensMaxAp > 0)
        add(pairs, "ApertureMax", number(2.0 * std::log2(double(lensMaxAp))));
    if (shutter > 0)
        add(pairs, "ExposureTime", number(shutter));
    // Zero and negative bias are real settings, so presence needs its own flag instead of a test
    // of the value.
    if (exif_.hasBias)
        add(pairs, "ExposureCom", number(exif_.bias));
    if (iso > 0)
        add(pairs, "ISOSpeed", QString::number(qRound(iso)));
    if (focal > 0)
        add(pairs, "FocalLen", number(focal));
    // For these codes 0 is a valid answer, such as a flash that did not fire, so only negative
    // values are left out.
    if (exif_.meteringMode >= 0)
        add(pairs, "MeteringMode", QString::number(exif_.meteringMode));
    if (exif_.flash >= 0)
        add(pairs, "Flash", QString::number(exif_.flash));
    if (exif_.whiteBalance >= 0)
        add(pairs, "WhiteBalance", QString::number(exif_.whiteBalance));
    if (exif_.lightSource >= 0)
        add(pairs, "LightSource", QString::number(exif_.lightSource));
    if (exif_.exposureProgram >= 0)
        add(pairs, "ExposureProgram", QString::number(exif_.exposureProgram));
    add(pairs, "Orientation", QString::number(orientationOfFlip(flip)));
    description_ = pairs.join(QLatin1String("\n\n"));
    return true;
}

bool RawHandler::canRead() const
{
    return device() && probe();
}

bool RawHandler::read(QImage* image)
{
    // probe() also fills description_, which supplies the text keys set on the picture below.
    if (!image || !probe())
        return false;
    auto processor = std::make_unique<LibRaw>(0);
    processor->imgdata.params.user_flip = 0;   // the caller turns the picture
    processor->imgdata.params.use_camera_wb = 1;
    // The steps build on each other, and the || chain stops at the first that fails. The
    // parameters above must be set before dcraw_process() uses them.
    if (openInto(*processor) != LIBRAW_SUCCESS || processor->unpack() != LIBRAW_SUCCESS ||
        processor->dcraw_process() != LIBRAW_SUCCESS)
        return false;
    int err = 0;
    libraw_processed_image_t* out = processor->dcraw_make_mem_image(&err);
    if (!out)
        return false;
    bool ok = false;
    // Other layouts, such as a one-colour picture, are refused, because the loop below takes
    // exactly three bytes per pixel.
    if (out->type == LIBRAW_IMAGE_BITMAP && out->colors == 3 && out->bits == 8) {
        QImage result(out->width, out->height, QImage::Format_RGB32);
        if (!result.isNull()) {
            // LibRaw's rows follow each other without padding, so `src` simply runs on from one
            // row to the next.
            const uchar* src = out->data;
            for (int y = 0; y < int(out->height); ++y) {
                auto* dst = reinterpret_cast<QRgb*>(result.scanLine(y));
                for (int x = 0; x < int(out->width); ++x, src += 3)
                    dst[x] = qRgb(src[0], src[1], src[2]);
            }
            for (const QString& pair : description_.split(QLatin1String("\n\n"))) {
                // Splitting at the first ": " keeps any later one in the value: "Model: A: B"
                // gives the key "Model" and the text "A: B".
                const int colon = pair.indexOf(QLatin1String(": "));
                if (colon > 0)
                    result.setText(pair.left(colon), pair.mid(colon + 2));
            }
            *image = result;
            ok = true;
        }
    }
    // The bitmap belongs to LibRaw's allocator and is freed here on success and refusal alike, so
    // the code after dcraw_make_mem_image() sets `ok` instead of returning early.
    LibRaw::dcraw_clear_mem(out);
    return ok;
}

bool RawHandler::supportsOption(ImageOption option) const
{
    return option == Description || option == Size || option == ImageFormat;
}

QVariant RawHandler::option(ImageOption option) const
{
    // Every option is answered from the cached probe, without decoding the picture.
    if (!probe())
        return QVariant();
    switch (option) {
    case Description: return description_;
    case Size: return size_;
    // Must match the format read() builds its result in.
    case ImageFormat: return int(QImage::Format_RGB32);
    default: return QVariant();
    }
}
