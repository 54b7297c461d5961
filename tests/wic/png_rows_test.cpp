// The PNG rows decoded by libspng against libpng's own decode with the transforms the layer
// used before (expand, strip_16, grey to RGB, BGR, opaque filler, then the layer's
// premultiplication): byte for byte on every file of PngSuite and on large photo-like
// files, and damage in the image data still fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <png.h>
#include <random>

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

} // namespace
