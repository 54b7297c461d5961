// The PNG rows decoded by libspng against libpng's own decode with the transforms the layer
// used before (expand, strip_16, grey to RGB, BGR, opaque filler, then the layer's
// premultiplication): byte for byte on every file of PngSuite and on large photo-like
// files, and damage in the image data still fails. The whole-picture path of 8-bit RGB/RGBA
// files on its own: chunk boundaries anywhere in the stream, and what it must refuse.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <png.h>
#include <random>
#include <vector>
#include <zlib.h>

#include "platform/wic/codec_support.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/reference_decoders.h"
#include "tests/wic/wic_test_util.h"

namespace {

QString corpus(const QString& rel)
{
    return QString::fromStdString(testenv::corpusDir()) + "/" + rel;
}

// libpng's decode of the file to premultiplied BGRA (the plain transforms of the corpus
// runner's reference, then the layer's premultiplication); null on any libpng error and for
// files libpng's simplified reader refuses.
QImage libpngReference(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray bytes = f.readAll();
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.constData(), size_t(bytes.size())))
        return QImage();
    png_image_free(&img);

    QImage out = corpus::libpngDecode(path);
    if (out.isNull())
        return out;
    out.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        uint8_t* p = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x, p += 4)
            for (int c = 0; c < 3; ++c) {
                const uint32_t t = p[c] * uint32_t(p[3]) + 128;
                p[c] = uint8_t((t + (t >> 8)) >> 8);
            }
    }
    return out;
}

bool sameBytes(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

TEST(PngRows, PngSuiteByteIdenticalToLibpng)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    int compared = 0;
    for (const QString& name : QDir(corpus("png/pngsuite")).entryList({"*.png"}, QDir::Files)) {
        if (name.startsWith('x'))
            continue; // the suite's corrupt files: the decode test expects them to fail
        const QString path = corpus("png/pngsuite/" + name);
        const QImage ours = wictest::decodeFile(path);
        const QImage peer = libpngReference(path);
        ASSERT_FALSE(peer.isNull()) << name.toStdString();
        EXPECT_TRUE(sameBytes(ours, peer)) << name.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 150);
}

// Photo-sized files of every colour type, 8 and 16 bits, with and without alpha.
TEST(PngRows, LargeFilesByteIdenticalToLibpng)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    std::mt19937 rng(5);
    QImage base(613, 409, QImage::Format_ARGB32);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            base.setPixel(x, y, qRgba((x + int(rng() % 9)) & 255, (y * 3) & 255, int(rng() & 255),
                                      (x / 40) % 3 == 0 ? 255 : int(rng() & 255)));
    const QImage::Format formats[] = {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_Grayscale8,
                                      QImage::Format_RGBA64, QImage::Format_Indexed8, QImage::Format_Mono};
    for (QImage::Format f : formats) {
        const QString path = dir.filePath(QString("f%1.png").arg(int(f)));
        ASSERT_TRUE(base.convertToFormat(f).save(path, "PNG"));
        const QImage ours = wictest::decodeFile(path);
        EXPECT_TRUE(sameBytes(ours, libpngReference(path))) << int(f);
    }
}

// Damage inside the image data of a file big enough to span several IDAT chunks.
TEST(PngRows, DamagedImageDataFails)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    QImage img(700, 500, QImage::Format_ARGB32);
    std::mt19937 rng(9);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgba(int(rng() & 255), x & 255, y & 255, 200));
    const QString good = dir.filePath("good.png");
    ASSERT_TRUE(img.save(good, "PNG"));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The last IDAT chunk: its data ends with the stream's Adler-32.
    int lastIdat = -1;
    for (int pos = 8; pos + 12 <= bytes.size();) {
        const uint32_t len = (uint8_t(bytes[pos]) << 24) | (uint8_t(bytes[pos + 1]) << 16) | (uint8_t(bytes[pos + 2]) << 8) | uint8_t(bytes[pos + 3]);
        if (bytes.mid(pos + 4, 4) == "IDAT")
            lastIdat = pos;
        pos += 12 + int(len);
    }
    ASSERT_GT(lastIdat, 0);
    const uint32_t lastLen = (uint8_t(bytes[lastIdat]) << 24) | (uint8_t(bytes[lastIdat + 1]) << 16) | (uint8_t(bytes[lastIdat + 2]) << 8) | uint8_t(bytes[lastIdat + 3]);
    auto recrc = [](QByteArray& b, int chunk) {
        const uint32_t len = (uint8_t(b[chunk]) << 24) | (uint8_t(b[chunk + 1]) << 16) | (uint8_t(b[chunk + 2]) << 8) | uint8_t(b[chunk + 3]);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.constData() + chunk + 4), uInt(len + 4)));
        for (int k = 0; k < 4; ++k)
            b[chunk + 8 + int(len) + k] = char(crc >> (24 - 8 * k));
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray badCrc = bytes, badAdler = bytes, cut = bytes.left(lastIdat + 8 + int(lastLen) / 2);
    badCrc[lastIdat + 8 + int(lastLen) + 1] = char(badCrc[lastIdat + 8 + int(lastLen) + 1] ^ 0x40);
    badAdler[lastIdat + 8 + int(lastLen) - 1] = char(badAdler[lastIdat + 8 + int(lastLen) - 1] ^ 0x01);
    recrc(badAdler, lastIdat);
    for (const Case& c : {Case{"IDAT CRC", badCrc}, Case{"Adler-32", badAdler}, Case{"cut in IDAT", cut}}) {
        const QString path = dir.filePath("bad.png");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        EXPECT_TRUE(wictest::decodeFile(path).isNull()) << c.what;
    }
    EXPECT_FALSE(wictest::decodeFile(good).isNull());
}

// ---- the whole-picture path of 8-bit RGB/RGBA files, called directly -------------------

void put32be(QByteArray& b, uint32_t v)
{
    for (int k = 3; k >= 0; --k)
        b += char(v >> (8 * k));
}

void chunk(QByteArray& png, const char* type, const QByteArray& data)
{
    put32be(png, uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    png += body;
    put32be(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// A PNG of the given filtered rows (each row's filter byte first), its zlib stream cut into
// IDAT chunks of chunkSize bytes (0: one chunk), with an empty IDAT chunk in front when asked.
QByteArray pngOf(uint32_t width, uint32_t height, int colorType, const QByteArray& filtered, int chunkSize,
                 bool emptyChunkFirst = false)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8), ihdr;
    put32be(ihdr, width);
    put32be(ihdr, height);
    ihdr += char(8), ihdr += char(colorType), ihdr += QByteArray(3, '\0');
    chunk(png, "IHDR", ihdr);
    uLongf n = compressBound(uLong(filtered.size()));
    QByteArray z(int(n), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(filtered.constData()),
                        uLong(filtered.size()), 6),
              Z_OK);
    z.resize(int(n));
    if (emptyChunkFirst)
        chunk(png, "IDAT", QByteArray());
    const int step = chunkSize > 0 ? chunkSize : z.size();
    for (int at = 0; at < z.size(); at += step)
        chunk(png, "IDAT", z.mid(at, step));
    chunk(png, "IEND", QByteArray());
    return png;
}

// Rows of noisy pixels, each row with the filter type given (cycling through the list).
QByteArray filteredRows(uint32_t width, uint32_t height, size_t bpp, const std::vector<int>& filters)
{
    std::mt19937 rng(3);
    QByteArray rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows += char(filters[y % filters.size()]);
        for (size_t i = 0; i < width * bpp; ++i)
            rows += char(rng() & 0x3F);
    }
    return rows;
}

// Every filter type, both layouts, the stream cut into chunks anywhere (even one byte a
// chunk, and an empty chunk first): the same bytes as libpng's decode.
TEST(PngWhole, StreamedInflateMatchesLibpng)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        int colorType;
        int chunkSize;
        bool emptyFirst;
    } rows[] = {{"RGBA one chunk", 6, 0, false},   {"RGBA 1-byte chunks", 6, 1, true},
                {"RGBA 997-byte chunks", 6, 997, false}, {"RGB one chunk", 2, 0, true},
                {"RGB 1-byte chunks", 2, 1, false}};
    const uint32_t w = 37, h = 29;
    for (const auto& r : rows) {
        const size_t bpp = r.colorType == 6 ? 4 : 3;
        const QByteArray png = pngOf(w, h, r.colorType, filteredRows(w, h, bpp, {0, 1, 2, 3, 4, 4, 3, 1}), r.chunkSize,
                                     r.emptyFirst);
        const QString path = dir.filePath("f.png");
        ASSERT_TRUE(wictest::writeBytes(path, png));
        const QImage peer = libpngReference(path);
        ASSERT_FALSE(peer.isNull()) << r.name;
        QImage ours(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
        ASSERT_TRUE(wic::decodePngWhole(reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size()), w, h,
                                        r.colorType, uint32_t(ours.bytesPerLine()), ours.bits(), true))
            << r.name;
        EXPECT_TRUE(sameBytes(ours, peer)) << r.name;
    }
}

// What the path must refuse, leaving the decision to the full decoders: a stream that ends
// before the last row, one that holds more than the picture, an unknown filter type, a wrong
// Adler-32, a chunk whose CRC does not match.
TEST(PngWhole, RefusesStreamsThatDoNotFitThePicture)
{
    const uint32_t w = 23, h = 11;
    const QByteArray rows = filteredRows(w, h, 4, {1, 4});
    QByteArray badFilter = rows;
    badFilter[int(5 * (w * 4 + 1))] = char(5);
    QByteArray badAdler = pngOf(w, h, 6, rows, 0);
    {
        // The Adler-32 is the last 4 bytes of the only IDAT chunk: flip one, then mend the CRC.
        const int iend = badAdler.size() - 12, idat = 8 + 25;
        badAdler[iend - 5] = char(badAdler[iend - 5] ^ 0x10);
        const QByteArray body = badAdler.mid(idat + 4, iend - 4 - idat - 4);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
        for (int k = 0; k < 4; ++k)
            badAdler[iend - 4 + k] = char(crc >> (24 - 8 * k));
    }
    QByteArray badCrc = pngOf(w, h, 6, rows, 64);
    badCrc[8 + 25 + 8 + 3] = char(badCrc[8 + 25 + 8 + 3] ^ 1);
    const struct {
        const char* name;
        QByteArray png;
        uint32_t height;
    } cases[] = {
        {"stream one row short", pngOf(w, h, 6, rows.left(int((h - 1) * (w * 4 + 1))), 50), h},
        {"stream one row long", pngOf(w, h, 6, rows, 50), h - 1},
        {"filter type 5", pngOf(w, h, 6, badFilter, 0), h},
        {"Adler-32", badAdler, h},
        {"IDAT CRC", badCrc, h},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(size_t(w) * 4 * h);
        EXPECT_FALSE(wic::decodePngWhole(reinterpret_cast<const uint8_t*>(c.png.constData()), size_t(c.png.size()), w,
                                         c.height, 6, w * 4, out.data(), false))
            << c.name;
    }
}

} // namespace
