// Huge JPEGs at screen size: the direct decode (ImagePixmap::readJpegAtSize) against Qt's
// JPEG reader asked for the same scaled size, on generated files of every chroma layout and
// DCT scale and on the corpus JPEGs; then the whole load of a picture over the pixel limit,
// with the direct decode on and off.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <random>
#include <string>
#include <vector>

#include "backends/ImagePixmap.h"
#include "codec/ImageWrapper.h"
#include "tests/codec/codec_test_util.h"
#include "tests/common/jpeg_encode.h"

using namespace codectest;

namespace {

// Each Layout describes a JPEG that encode() builds in memory; direct() and viaReader() then
// decode the same bytes to the same target, and expectSame() compares the two pictures. A null
// picture from direct() means the file is left to Qt's reader: a failure for the clean YCbCr
// layouts, the required answer for the grey, RGB, cut and damaged files, and a skip for corpus
// files. The last test goes through ImageWrapper instead and flips a static switch in ImagePixmap,
// which it has to turn on again for whatever runs after it.
struct Layout {
    const char* name;
    int width, height;
    int hSamp, vSamp; // luma sampling (chroma 1 x 1)
    bool progressive;
    int densityUnit, xDensity, yDensity;
    std::vector<std::string> comments;
    int iccPieces; // 0: none; else the sRGB profile cut into this many APP2 segments
    // Last and defaulted, so the YCbCr layouts can leave it out of their braces; only the grey and
    // RGB ones name it.
    J_COLOR_SPACE space = JCS_YCbCr;
};

// A noisy gradient streamed through the shared test encoder (no whole picture in memory).
QByteArray encode(const Layout& l, int quality = 80)
{
    testenv::JpegSettings s;
    s.quality = quality;
    s.hSamp = l.hSamp;
    s.vSamp = l.vSamp;
    s.space = l.space;
    s.progressive = l.progressive;
    s.densityUnit = l.densityUnit;
    s.xDensity = l.xDensity;
    s.yDensity = l.yDensity;
    for (const std::string& comment : l.comments)
        s.markers.emplace_back(JPEG_COM, comment);
    if (l.iccPieces > 0) {
        const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
        // Rounded up, so the pieces cover the whole profile: 101 bytes in 2 pieces give a step of
        // 51, and mid() clips the second piece to the 50 bytes left.
        const int step = (icc.size() + l.iccPieces - 1) / l.iccPieces;
        for (int i = 0; i < l.iccPieces; ++i) {
            // The explicit length of 12 keeps the terminating zero, which is part of the ICC
            // segment signature. The piece's number, counted from 1, and the number of pieces
            // follow as one byte each.
            QByteArray seg("ICC_PROFILE", 12);
            seg += char(i + 1);
            seg += char(l.iccPieces);
            seg += icc.mid(i * step, step);
            s.markers.emplace_back(JPEG_APP0 + 2, seg.toStdString());
        }
    }
    std::vector<uint8_t> rgb(size_t(l.width) * 3);
    // Seeded from the dimensions alone, so a layout gives the same pixels on every run and a
    // mismatch can be reproduced.
    std::mt19937 rng(uint32_t(l.width * 31 + l.height));
    const bool grey = l.space == JCS_GRAYSCALE;
    const std::vector<uint8_t> jpg = testenv::encodeJpegRows(l.width, l.height, s, [&](int y, uint8_t* row) {
        for (int x = 0; x < l.width; ++x) {
            const int n = int(rng() & 31);
            // The sum may pass 255 and wraps in the cast: at x = 639 of 640 the gradient is 254,
            // and noise of 31 makes 285, stored as 29. Such jumps put hard edges into the
            // otherwise smooth gradient.
            rgb[size_t(x) * 3] = uint8_t(x * 255 / l.width + n);
            rgb[size_t(x) * 3 + 1] = uint8_t(y * 255 / l.height + n);
            rgb[size_t(x) * 3 + 2] = uint8_t(((x / 7) ^ (y / 5)) * 13 + n);
        }
        for (int x = 0; x < l.width; ++x) {
            // A grey row holds one byte per pixel, taken from the green channel; the other layouts
            // hand over three.
            if (grey)
                row[x] = rgb[size_t(x) * 3 + 1];
            else
                std::memcpy(row + size_t(x) * 3, &rgb[size_t(x) * 3], 3);
        }
    });
    return QByteArray(reinterpret_cast<const char*>(jpg.data()), int(jpg.size()));
}

// What the Qt-reader path of the backend reads: the bytes in memory, a scaled size.
QImage viaReader(const QByteArray& bytes, const QSize& target)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.size();
    reader.setScaledSize(target);
    QImage image;
    // The result is not checked here: a failed read leaves the image null, which expectSame()
    // reports.
    reader.read(&image);
    return image;
}

QImage direct(const QByteArray& bytes, const QSize& target)
{
    return ImagePixmap::readJpegAtSize(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), target);
}

// Everything a caller can observe of the two pictures.
void expectSame(const QImage& ours, const QImage& qt, const std::string& what)
{
    SCOPED_TRACE(what);
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next target.
    ASSERT_FALSE(qt.isNull());
    ASSERT_FALSE(ours.isNull());
    EXPECT_EQ(ours.size(), qt.size());
    EXPECT_EQ(ours.format(), qt.format());
    // QImage's comparison does not look at resolution, text or colour space, so these have checks
    // of their own.
    EXPECT_TRUE(ours == qt) << "pixels differ";
    EXPECT_EQ(ours.dotsPerMeterX(), qt.dotsPerMeterX());
    EXPECT_EQ(ours.dotsPerMeterY(), qt.dotsPerMeterY());
    EXPECT_EQ(ours.devicePixelRatio(), qt.devicePixelRatio());
    EXPECT_EQ(ours.offset(), qt.offset());
    EXPECT_EQ(ours.textKeys(), qt.textKeys());
    for (const QString& key : qt.textKeys())
        EXPECT_EQ(ours.text(key), qt.text(key)) << key.toStdString();
    EXPECT_EQ(ours.colorSpace(), qt.colorSpace());
    // Compared as bytes too, so the check does not rest on what QColorSpace counts as equal.
    EXPECT_EQ(ours.colorSpace().iccProfile(), qt.colorSpace().iccProfile());
}

// Targets that make the reader pick each DCT scale M/8 (just under M/8 of the picture),
// one exactly at a scaled size (no smooth pass) and one that breaks the aspect ratio.
std::vector<QSize> targetsFor(int w, int h)
{
    std::vector<QSize> t;
    // For 640 x 480 this runs from 79 x 59 (M = 1) to 639 x 479 (M = 8). qMax keeps tiny pictures
    // from asking for a zero side.
    for (int m = 1; m <= 8; ++m)
        t.emplace_back(qMax(1, w * m / 8 - 1), qMax(1, h * m / 8 - 1));
    // libjpeg rounds scaled sizes up, so the exact 1/8 size does as well: 333 x 251 gives 42 x 32.
    t.emplace_back((w + 7) / 8, (h + 7) / 8);
    t.emplace_back(qMax(1, w / 3), qMax(1, h / 7));
    return t;
}

} // namespace

TEST(JpegAtScreenSize, GeneratedLayoutsMatchTheReaderAtEveryScale)
{
    // Density unit 0 is none, 1 per inch, 2 per centimetre, so 118 x 59 in unit 2 is 11800 x 5900
    // dots per metre; unequal pairs would show x and y swapped. The comments cover text with a
    // key, without one, and with no space after the colon.
    const std::vector<Layout> layouts = {
        {"4:2:0", 640, 480, 2, 2, false, 0, 1, 1, {}, 0},
        {"4:2:2 odd size", 333, 251, 2, 1, false, 1, 300, 300, {}, 0},
        {"4:4:4 odd size", 257, 129, 1, 1, false, 2, 118, 59, {}, 0},
        {"4:4:0", 199, 301, 1, 2, false, 1, 72, 96, {}, 0},
        {"4:2:0 progressive", 401, 299, 2, 2, true, 1, 96, 96, {}, 0},
        {"comments", 320, 200, 2, 2, false, 0, 1, 1, {"Title: a test", "no key here", "Author: me", "odd:key"}, 0},
        {"icc in one piece", 300, 200, 2, 2, false, 1, 96, 96, {}, 1},
        {"icc in two pieces", 300, 200, 2, 2, false, 1, 96, 96, {"Title: t"}, 2},
    };
    for (const Layout& l : layouts) {
        const QByteArray bytes = encode(l);
        for (const QSize& target : targetsFor(l.width, l.height)) {
            const std::string what = std::string(l.name) + " to " + std::to_string(target.width()) + "x" +
                                     std::to_string(target.height());
            const QImage ours = direct(bytes, target);
            ASSERT_FALSE(ours.isNull()) << what << ": a clean YCbCr file takes the direct decode";
            expectSame(ours, viaReader(bytes, target), what);
        }
    }
}

TEST(JpegAtScreenSize, OtherFilesAreLeftToTheReader)
{
    const Layout grey{"grey", 200, 100, 1, 1, false, 0, 1, 1, {}, 0, JCS_GRAYSCALE};
    EXPECT_TRUE(direct(encode(grey), QSize(50, 25)).isNull()) << "grey";
    const Layout rgb{"rgb", 200, 100, 1, 1, false, 0, 1, 1, {}, 0, JCS_RGB};
    EXPECT_TRUE(direct(encode(rgb), QSize(50, 25)).isNull()) << "RGB stored without YCbCr";

    const Layout colour{"4:2:0", 400, 300, 2, 2, false, 0, 1, 1, {}, 0};
    const QByteArray whole = encode(colour);
    EXPECT_TRUE(direct(whole.left(whole.size() / 2), QSize(100, 75)).isNull()) << "cut off: a libjpeg warning";
    // Only the two bytes of the end marker go, so the scan data is whole and the missing marker
    // alone must cause the refusal.
    EXPECT_TRUE(direct(whole.left(whole.size() - 2), QSize(100, 75)).isNull()) << "no end marker";
    QByteArray damaged = whole;
    // 0xFF introduces a marker inside entropy-coded data, so a run of them breaks the scan; a
    // third of the way in is well past the headers.
    for (int i = damaged.size() / 3; i < damaged.size() / 3 + 64; ++i)
        damaged[i] = char(0xFF);
    EXPECT_TRUE(direct(damaged, QSize(100, 75)).isNull()) << "damaged entropy data";
    EXPECT_TRUE(direct(QByteArray("not a jpeg at all"), QSize(10, 10)).isNull());
    // The bytes are good here; it is the invalid target size that must be refused.
    EXPECT_TRUE(direct(whole, QSize()).isNull());
}

TEST(JpegAtScreenSize, CorpusJpegsMatchTheReader)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    int taken = 0, files = 0;
    QDirIterator it(QString::fromStdString(testenv::corpusDir()), {"*.jpg", "*.jpeg", "*.JPG", "*.JPEG"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        ++files;
        QBuffer probe;
        probe.setData(bytes);
        probe.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&probe, "jpeg").size();
        // Files whose header Qt's reader cannot read are passed over, though already counted in
        // files.
        if (size.isEmpty())
            continue;
        bool any = false;
        // 640 x 480 gives 320 x 240, exactly the 4/8 scale, and 174 x 130, which falls between 2/8
        // and 3/8.
        for (const QSize& target : {QSize(qMax(1, size.width() / 2), qMax(1, size.height() / 2)),
                                    QSize(qMax(1, size.width() * 3 / 11), qMax(1, size.height() * 3 / 11))}) {
            const QImage ours = direct(bytes, target);
            if (ours.isNull())
                continue; // left to the reader: nothing of ours to compare
            any = true;
            expectSame(ours, viaReader(bytes, target), path.toStdString());
        }
        // Adds one per file at most, even when both targets were decoded directly.
        taken += any;
    }
    std::printf("corpus JPEGs: %d, decoded directly: %d\n", files, taken);
    // Refused files are skipped above, so without this floor a direct decode that refused
    // everything would pass.
    EXPECT_GT(taken, 10) << "most corpus photos are clean YCbCr files";
}

TEST(JpegAtScreenSize, HugeJpegLoadsTheSameWithAndWithoutTheDirectDecode)
{
    // Just over the pixel limit: the Qt-reader path at screen size.
    const Layout huge{"huge", 10300, 10200, 2, 2, false, 1, 300, 300, {"Title: huge"}, 1};
    // 105,060,000 pixels. Should the limit rise above that, the test stops here instead of quietly
    // checking the ordinary load.
    ASSERT_GT(qint64(huge.width) * huge.height, ImagePixmap::PixelLimit);
    const QString path = tempDir("hugejpeg") + QStringLiteral("/huge.jpg");
    {
        // The inner scope closes the file, and so flushes it, before the loads below read it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Low quality keeps the file small; the rows are streamed, as the raw picture would take
        // about 315 MB.
        f.write(encode(huge, 10));
    }
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize expect = ImagePixmap::downscaleTarget(QSize(huge.width, huge.height), screen);

    auto fast = ImageWrapper::create(path, true);
    // The switch is off for the second load only and back on before any check runs. The first load
    // relies on it being on already.
    ImagePixmap::setDirectJpegDecode(false);
    auto reader = ImageWrapper::create(path, true);
    ImagePixmap::setDirectJpegDecode(true);
    for (const auto& w : {fast, reader}) {
        EXPECT_TRUE(w->downscaled);
        // The reported size stays that of the file, although the picture held is smaller.
        EXPECT_EQ(w->size, QSize(huge.width, huge.height));
        EXPECT_EQ(w->imageSize(0), QSize(huge.width, huge.height));
        EXPECT_EQ(w->frameCount(), 1);
    }
    EXPECT_EQ(fast->format->id, reader->format->id);
    const QImage a = fast->image(0, 0, 0), b = reader->image(0, 0, 0);
    // Checked on one picture only; expectSame() then holds the other to the same size.
    EXPECT_EQ(a.size(), expect);
    expectSame(a, b, "whole load");
}
