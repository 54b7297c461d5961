// The small readers of the imaging layer (ICO, TGA, PCX, XBM, plain PBM) against the
// reference pictures that come with their test files, and the cases the installed Qt plugins
// read wrongly: ICO sizes from the embedded picture, TGA grey + alpha, right-to-left rows and
// colour maps.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QColor>
#include <QTemporaryDir>

#include "tests/common/fresh_machine.h"
#include "tests/wic/wic_test_util.h"

using namespace wic;

namespace {

QString corpus(const QString& rel)
{
    return QString::fromStdString(testenv::corpusDir()) + QLatin1Char('/') + rel;
}

} // namespace

// libgd's TGA test files and the pictures libgd expects from them: pixel for pixel.
TEST(WicReaders, TgaMatchesLibgdsExpectedPictures)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    for (const char* name : {"bottom_left", "cbw8", "ccm8", "ctc24", "top_right", "ubw8", "ucm8", "utc16", "utc24",
                             "utc32"}) {
        com::HRESULT hr;
        const QImage ours = wictest::decodeFile(corpus(QString("misc/tga/libgd/%1.tga").arg(name)), &hr);
        ASSERT_FALSE(ours.isNull()) << name << " " << statusText(hr);
        const QImage expected(corpus(QString("misc/tga/libgd/expected/%1.png").arg(name)));
        ASSERT_FALSE(expected.isNull()) << name;
        // Premultiplying on both sides rounds partly transparent pixels by at most 1.
        EXPECT_LE(wictest::maxDiff(ours, expected), 1) << name;
    }
}

namespace {

QImage qtRead(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// The same picture stored top-down or bottom-up, raw or run-length, gives the same pixels;
// the right-to-left bit mirrors the rows (top_right is bottom_right turned upside down); grey
// with alpha is grey with alpha, not 16-bit colour noise.
TEST(WicReaders, TgaStorageOrdersAndGreyAlpha)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    auto tga = [](const char* name) { return wictest::decodeFile(corpus(QString("misc/tga/%1.tga").arg(name))); };
    const struct {
        const char* a;
        const char* b;
        bool flipped;
    } pairs[] = {{"200x32_rgb_bl_raw", "200x32_rgb_tl_rle", false},
                 {"200x32_rgba_bl_rle", "200x32_rgba_tl_raw", false},
                 {"rgb32rle_top_right", "rgb32rle_bottom_right", true}};
    for (const auto& p : pairs) {
        const QImage a = tga(p.a), b = tga(p.b);
        ASSERT_FALSE(a.isNull() || b.isNull()) << p.a;
        EXPECT_EQ(wictest::maxDiff(a, p.flipped ? b.mirrored(false, true) : b), 0) << p.a << " / " << p.b;
    }
    // Right-to-left: the first stored pixel is the rightmost one (libgd's top_right agrees).
    EXPECT_EQ(tga("rgb32rle_top_right").pixel(90, 90) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(qGreen(tga("rgb32rle_bottom_right").convertToFormat(QImage::Format_ARGB32).pixel(90, 90)), 255);
    for (const char* name : {"la", "200x32_la_bl_rle"}) {
        const QImage img = tga(name).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull()) << name;
        int transparent = 0, opaque = 0, coloured = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                transparent += qAlpha(c) == 0;
                opaque += qAlpha(c) == 255;
                coloured += qAlpha(c) == 255 && (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c));
            }
        EXPECT_GT(transparent, 0) << name;
        EXPECT_GT(opaque, 0) << name;
        EXPECT_EQ(coloured, 0) << name << ": grey pixels only";
    }
    // Files whose colours the installed plugin reads right: the same pixels.
    for (const char* name : {"200x32_rgb_bl_raw", "200x32_rgba_tl_raw", "200x32_l_tl_raw", "cross_scan_line",
                             "oregon", "tga_id_field", "1x1_l_bl_rle"}) {
        const QImage peer = qtRead(corpus(QString("misc/tga/%1.tga").arg(name)));
        ASSERT_FALSE(peer.isNull()) << name;
        EXPECT_LE(wictest::maxDiff(tga(name), peer), 1) << name;
    }
}

// A 32-bit TGA's alpha bytes are what its extension area's attribute type says: none (0) and
// undefined (1, 2) give an opaque picture whatever the bytes hold; 3 is alpha, 4 alpha with
// premultiplied colours; a file without the area keeps its bytes unless all are 0.
TEST(WicReaders, TgaAlphaByExtensionAreaAttributeType)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    // 3 x 1, top-down: BGRA (40, 80, 120, 255), (40, 80, 120, 128), (0, 0, 0, 0).
    auto file = [](int attribute) {
        QByteArray t(18, '\0');
        t[2] = 2, t[12] = 3, t[14] = 1, t[16] = 32, t[17] = char(0x28);
        t += QByteArray("\x28\x50\x78\xff\x28\x50\x78\x80\x00\x00\x00\x00", 12);
        if (attribute < 0)
            return t;
        const int area = t.size();
        QByteArray ext(495, '\0');
        ext[0] = char(495 & 0xFF), ext[1] = char(495 >> 8);
        ext[494] = char(attribute);
        t += ext;
        for (int k = 0; k < 4; ++k)
            t += char((area >> (8 * k)) & 0xFF);
        t += QByteArray(4, '\0');
        t += QByteArray("TRUEVISION-XFILE.\0", 18);
        return t;
    };
    const struct {
        int attribute;
        QRgb pixels[3];
    } rows[] = {
        {-1, {qRgba(120, 80, 40, 255), qRgba(120, 80, 40, 128), qRgba(0, 0, 0, 0)}},
        {0, {qRgba(120, 80, 40, 255), qRgba(120, 80, 40, 255), qRgba(0, 0, 0, 255)}},
        {1, {qRgba(120, 80, 40, 255), qRgba(120, 80, 40, 255), qRgba(0, 0, 0, 255)}},
        {2, {qRgba(120, 80, 40, 255), qRgba(120, 80, 40, 255), qRgba(0, 0, 0, 255)}},
        {3, {qRgba(120, 80, 40, 255), qRgba(120, 80, 40, 128), qRgba(0, 0, 0, 0)}},
        {4, {qRgba(120, 80, 40, 255), qRgba(239, 159, 80, 128), qRgba(0, 0, 0, 0)}},
    };
    for (const auto& r : rows) {
        const QString path = dir.path() + "/a.tga";
        ASSERT_TRUE(wictest::writeBytes(path, file(r.attribute)));
        com::HRESULT hr;
        const QImage img = wictest::decodeFile(path, &hr).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(3, 1)) << r.attribute << " " << statusText(hr);
        for (int x = 0; x < 3; ++x) {
            const QRgb got = img.pixel(x, 0), want = r.pixels[x];
            EXPECT_EQ(qAlpha(got), qAlpha(want)) << "attribute " << r.attribute << " pixel " << x;
            if (qAlpha(want) != 0) { // colours of transparent pixels are gone once premultiplied
                EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                              std::abs(qBlue(got) - qBlue(want)),
                          3)
                    << "attribute " << r.attribute << " pixel " << x << " " << std::hex << got;
            }
        }
    }
    // An area that lies outside the file leaves the alpha unstated.
    QByteArray lying = file(0);
    lying[lying.size() - 26] = char(0xF0);
    const QString path = dir.path() + "/b.tga";
    ASSERT_TRUE(wictest::writeBytes(path, lying));
    EXPECT_EQ(qAlpha(wictest::decodeFile(path).convertToFormat(QImage::Format_ARGB32).pixel(1, 0)), 128);
}

// An ICO frame has its embedded picture's size, whatever the directory says: oregon.ico's
// directory holds 300 mod 256 = 44 as width, hopper_unexpected.ico another height. Each
// directory entry is a frame.
TEST(WicReaders, IcoSizeComesFromTheEmbeddedPicture)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    const QImage oregon = wictest::decodeFile(corpus("misc/ico/oregon.ico"));
    ASSERT_EQ(oregon.size(), QSize(300, 225));
    EXPECT_EQ(wictest::maxDiff(oregon, qtRead(corpus("misc/tga/oregon.tga"))), 0);
    const QImage hopper = wictest::decodeFile(corpus("misc/ico/hopper.ico"));
    EXPECT_EQ(wictest::maxDiff(wictest::decodeFile(corpus("misc/ico/hopper_unexpected.ico")), hopper), 0);
    // Where the installed reader is right: the same pixels (1-bit with mask, 8-bit, 24-bit,
    // 32-bit with alpha).
    for (const char* name : {"hopper", "hopper_mask", "black_and_white", "python", "hopper_256x256"}) {
        const QString path = corpus(QString("misc/ico/%1.ico").arg(name));
        EXPECT_EQ(wictest::maxDiff(wictest::decodeFile(path), qtRead(path)), 0) << name;
    }
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(wictest::decodeFile(corpus("misc/ico/python.ico"), nullptr, i).width(), int(16 + 16 * i));
    com::HRESULT hr;
    EXPECT_TRUE(wictest::decodeFile(corpus("misc/ico/python.ico"), &hr, 3).isNull());
}

// commons-imaging stores one picture in every PCX layout: 2- and 4-bit, 1-bit planes (2, 3, 4),
// 8-bit planes, packed 24-bit, raw or run-length. Each gives the pixels of the plain 3-plane
// file, which the installed reader reads right; where that reader reads a file at all, it
// agrees with ours.
TEST(WicReaders, PcxLayoutsGiveOnePicture)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    const QString dir = corpus("misc/pcx/commons-imaging/");
    const QImage truth = qtRead(dir + "3plane8bppUncompressed.pcx");
    ASSERT_FALSE(truth.isNull());
    for (const char* name : {"1plane2bppCompressed", "1plane4bppCompressed", "1plane8bppCompressed",
                             "1plane8bppUncompressed", "1plane24bppCompressed", "1plane32bppCompressed",
                             "2plane1bppCompressed", "3plane1bppCompressed", "3plane8bppCompressed",
                             "3plane8bppUncompressed", "4plane1bppCompressed"}) {
        com::HRESULT hr;
        const QImage ours = wictest::decodeFile(dir + name + ".pcx", &hr);
        ASSERT_FALSE(ours.isNull()) << name << " " << statusText(hr);
        EXPECT_EQ(wictest::maxDiff(ours, truth), 0) << name;
    }
    for (const char* name : {"commons-imaging/1plane1bppCompressed", "commons-imaging/1plane1bppUncompressed",
                             "odd_stride", "pil184", "p_4_planes"}) {
        const QString path = corpus(QString("misc/pcx/%1.pcx").arg(name));
        EXPECT_EQ(wictest::maxDiff(wictest::decodeFile(path), qtRead(path)), 0) << name;
    }
}

// X10 bitmaps hold 16-bit words, X11 bitmaps bytes; plain PBM needs no blanks between its
// bits. One picture in each of these forms gives the same pixels as the forms the installed
// readers read right (X11, binary PBM).
TEST(WicReaders, XbmWordsAndPlainPbmBits)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    const QImage oregon = qtRead(corpus("misc/xbm/oregon_x11.xbm"));
    ASSERT_EQ(oregon.size(), QSize(300, 225));
    for (const char* name : {"misc/xbm/oregon_x10.xbm", "misc/xbm/oregon_x11.xbm"}) {
        com::HRESULT hr;
        const QImage ours = wictest::decodeFile(corpus(name), &hr);
        ASSERT_FALSE(ours.isNull()) << name << " " << statusText(hr);
        EXPECT_EQ(wictest::maxDiff(ours, oregon), 0) << name;
    }
    const QImage hopper = qtRead(corpus("misc/pnm/hopper_1bit.pbm"));
    EXPECT_EQ(wictest::maxDiff(wictest::decodeFile(corpus("misc/pnm/hopper_1bit_plain.pbm")), hopper), 0);
    for (const char* name : {"misc/xbm/hopper.xbm", "misc/xbm/hopper_underscore.xbm", "misc/xbm/libgd/github_bug_109.xbm"})
        EXPECT_EQ(wictest::maxDiff(wictest::decodeFile(corpus(name)), qtRead(corpus(name))), 0) << name;
    // libgd's X10 case: 17 x 3, words FFFF 0001 / 0000 0000 / FFFF 0001: rows black, white, black.
    const QImage x10 = wictest::decodeFile(corpus("misc/xbm/libgd/x10_basic_read.xbm"));
    ASSERT_EQ(x10.size(), QSize(17, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(x10.pixel(x, y), y == 1 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

namespace {

// A little-endian, uncompressed, one-strip TIFF (grey unless told) whose samples are the
// given bytes.
QByteArray greyTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t sampleFormat, const QByteArray& samples,
                    uint16_t photometric = 1, uint16_t samplesPerPixel = 1)
{
    QByteArray t("II*\0", 4);
    wictest::put32(t, 8);
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {
        {256, 4, width}, {257, 4, height}, {258, 3, bits}, {259, 3, 1}, {262, 3, photometric},
        {273, 4, 8 + 2 + 10 * 12 + 4}, {277, 3, samplesPerPixel}, {278, 4, height}, {279, 4, uint32_t(samples.size())},
        {339, 3, sampleFormat},
    };
    wictest::put16(t, 10);
    for (const auto& e : entries) {
        wictest::put16(t, e.tag);
        wictest::put16(t, e.type);
        wictest::put32(t, 1);
        wictest::put32(t, e.value); // SHORT values sit in the low half, little-endian
    }
    wictest::put32(t, 0);
    return t + samples;
}

QByteArray halves(std::initializer_list<uint16_t> values)
{
    QByteArray b;
    for (uint16_t v : values)
        b.append(reinterpret_cast<const char*>(&v), 2);
    return b;
}

QByteArray doubles(std::initializer_list<double> values)
{
    QByteArray b;
    for (double v : values)
        b.append(reinterpret_cast<const char*>(&v), 8);
    return b;
}

} // namespace

// Samples libtiff's RGBA reader refuses come from libtiff's raw scan lines: 12-bit integers
// scaled from 0..4095, 64-bit floats as 0..1 (or 0..255 when the page goes above 1).
TEST(WicReaders, TiffTwelveBitAndFloatSamples)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray file;
        int grey[4];
    } rows[] = {
        // 0x000, 0xFFF, 0x800, 0x400 packed as 12-bit samples, two a row (3 bytes a row).
        {"12-bit", greyTiff(2, 2, 12, 1, QByteArray("\x00\x0F\xFF\x80\x04\x00", 6)), {0, 255, 128, 64}},
        {"float64 0..1", greyTiff(2, 2, 64, 3, doubles({0.0, 1.0, 0.5, 2.0 / 255})), {0, 255, 128, 2}},
        {"float64 0..255", greyTiff(2, 2, 64, 3, doubles({74.0, 255.0, 300.0, -3.0})), {74, 255, 255, 0}},
        // Half floats 0.1846, 0.2192, 1.0 and a subnormal: not their bits as 16-bit integers.
        {"float16 0..1", greyTiff(2, 2, 16, 3, halves({0x31E8, 0x3304, 0x3C00, 0x0001})), {47, 56, 255, 0}},
        {"float16 0..255", greyTiff(2, 2, 16, 3, halves({0x54A0, 0x5BF8, 0xC000, 0x7C00})), {74, 255, 0, 255}},
    };
    for (const auto& r : rows) {
        const QString path = dir.path() + "/t.tif";
        ASSERT_TRUE(wictest::writeBytes(path, r.file));
        com::HRESULT hr;
        const QImage img = wictest::decodeFile(path, &hr);
        ASSERT_EQ(img.size(), QSize(2, 2)) << r.name << " " << statusText(hr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(img.pixel(i % 2, i / 2), qRgb(r.grey[i], r.grey[i], r.grey[i])) << r.name << " sample " << i;
    }
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    for (const char* name : {"tiff/pillow/12bit.cropped.tif", "tiff/libtiff/test_float64_predictor2_le_lzw.tif"}) {
        com::HRESULT hr;
        EXPECT_FALSE(wictest::decodeFile(corpus(name), &hr).isNull()) << name << " " << statusText(hr);
    }
}

// CIELab pages: the page's white is the display's white, and colours land where sRGB has
// them (D50 Lab values of sRGB red, mid grey and black; 8-bit and 16-bit samples).
TEST(WicReaders, TiffCielabToSrgb)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    auto lab8 = [](std::initializer_list<int> v) {
        QByteArray b;
        for (int x : v)
            b.append(char(x));
        return b;
    };
    QByteArray lab16;
    for (int x : {65535, 0, 0, 35579, 20685, 17892, 35120, 0, 0, 0, 0, 0}) { // L 100; 54.29, 80.8, 69.89; 53.59; 0
        const uint16_t v = uint16_t(x);
        lab16.append(reinterpret_cast<const char*>(&v), 2);
    }
    const struct {
        const char* name;
        QByteArray file;
    } rows[] = {
        {"8-bit", greyTiff(2, 2, 8, 1, lab8({255, 0, 0, 138, 81, 70, 137, 0, 0, 0, 0, 0}), 8, 3)},
        {"16-bit", greyTiff(2, 2, 16, 1, lab16, 8, 3)},
    };
    const QRgb expected[4] = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(128, 128, 128), qRgb(0, 0, 0)};
    for (const auto& r : rows) {
        const QString path = dir.path() + "/lab.tif";
        ASSERT_TRUE(wictest::writeBytes(path, r.file));
        com::HRESULT hr;
        const QImage img = wictest::decodeFile(path, &hr);
        ASSERT_EQ(img.size(), QSize(2, 2)) << r.name << " " << statusText(hr);
        for (int i = 0; i < 4; ++i) {
            const QRgb got = img.pixel(i % 2, i / 2);
            EXPECT_LE(std::abs(qRed(got) - qRed(expected[i])) + std::abs(qGreen(got) - qGreen(expected[i])) +
                          std::abs(qBlue(got) - qBlue(expected[i])),
                      3)
                << r.name << " pixel " << i << " " << std::hex << got;
        }
    }
    if (!testenv::corpusAvailable())
        return;
    const QImage white = wictest::decodeFile(corpus("tiff/pillow/lab.tif"));
    ASSERT_FALSE(white.isNull());
    EXPECT_EQ(white.pixel(5, 5), qRgb(255, 255, 255));
}
