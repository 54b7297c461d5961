// ImagePixmap through the Qt image reader: downscaling, animation frames and delays, the
// density probe, and the edits (crop, resize, setImage, appendFrameData).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImageWriter>
#include <QScreen>
#include <cstring>
#include <sys/resource.h>

#include "backends/ImagePixmap.h"
#include "codec/ImageWrapper.h"
#include "tests/codec/codec_test_util.h"
#include "tests/wic/wic_test_util.h"

using namespace codectest;

namespace {

// The cast yields null when the wrapper's backend object is of another type, so check the result
// before calling anything on it that the test depends on.
ImagePixmap* pixmapOf(const QSharedPointer<ImageWrapper>& w)
{
    return dynamic_cast<ImagePixmap*>(w->backendObject());
}

} // namespace

// The smaller of the two side ratios sets the scale. For 12000 x 10000 on 800 x 600 they are
// 0.0667 and 0.06; 0.06 wins and gives 720 x 600. For 20000 x 5000 the width ratio 0.04 wins and
// gives 800 x 200.
TEST(ImagePixmapQt, DownscaleTargetKeepsTheAspectRatio)
{
    struct Row {
        QSize image, screen, expect;
    } rows[] = {
        {{12000, 10000}, {800, 600}, {720, 600}},
        {{20000, 5000}, {800, 600}, {800, 200}},
        {{10000, 12000}, {1920, 1080}, {900, 1080}},
        // Products far above 32 bits must not wrap.
        {{200000, 150000}, {1920, 1080}, {1440, 1080}},
        {{0, 100}, {800, 600}, {}},
    };
    // The row with a zero width expects a default QSize, which is invalid (-1 x -1) rather than 0
    // x 0.
    for (const Row& r : rows)
        EXPECT_EQ(ImagePixmap::downscaleTarget(r.image, r.screen), r.expect) << r.image.width();
}

TEST(ImagePixmapQt, HugeJpegIsDecodedAtScreenSize)
{
    const QString dir = tempDir("huge");
    const QString path = dir + QStringLiteral("/huge.jpeg");
    {
        // The inner scope ends the writer and frees this 120 MB picture before the wrapper opens
        // the file, so the two decodes below do not run beside it.
        QImage big(12000, 10000, QImage::Format_Grayscale8);
        big.fill(128);
        // White rows at every 50th line keep the picture from being one flat tone. At 8 bits a
        // pixel, 12000 bytes are exactly one row.
        for (int y = 0; y < 10000; y += 50)
            std::memset(big.scanLine(y), 255, 12000);
        QImageWriter writer(path, "jpeg");
        writer.setQuality(5);
        ASSERT_TRUE(writer.write(big));
    }
    // The expected size is worked out from the real primary screen, so the test holds for
    // different displays. It needs a running QGuiApplication, since without one there is no
    // primary screen to ask.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize expect = ImagePixmap::downscaleTarget(QSize(12000, 10000), screen);

    auto w = ImageWrapper::create(path, true);
    EXPECT_TRUE(w->downscaled);
    // Two sizes live side by side after downscaling: size and imageSize() go on reporting the
    // stored 12000 x 10000, while image() returns the smaller decoded picture. Code that maps
    // coordinates between them must scale.
    EXPECT_EQ(w->size, QSize(12000, 10000)) << "size keeps the full size";
    EXPECT_EQ(w->imageSize(0), QSize(12000, 10000));
    EXPECT_EQ(w->image(0, 0, 0).size(), expect);

    auto full = ImageWrapper::create(path, false);
    EXPECT_FALSE(full->downscaled) << "no downscaling when the caller does not allow it";
}

TEST(ImagePixmapQt, AnimatedWebpFramesAndDelays)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    auto w = ImageWrapper::create(corpus("webp/pillow/iss634.webp"), true);
    ImagePixmap* p = pixmapOf(w);
    // This has to be a fatal check, because p is dereferenced from here on.
    ASSERT_TRUE(p);
    EXPECT_EQ(w->format->id, ImageFormat::Webp);
    EXPECT_TRUE(p->isAnimated());
    EXPECT_EQ(w->frameCount(), 42) << "as the peer counts them";
    // Peer delays are in centiseconds: frame 1 is 7 cs; frame 0 stores 0, which reports 100.
    EXPECT_EQ(p->frameDelay(1), 70);
    EXPECT_EQ(p->frameDelay(2), 60);
    // 100 is also the answer for an index outside the animation: -1 and 42 are both out of range,
    // as the 42 frames are numbered 0 to 41.
    EXPECT_EQ(p->frameDelay(0), 100);
    EXPECT_EQ(p->frameDelay(-1), 100);
    EXPECT_EQ(p->frameDelay(w->frameCount()), 100);
    EXPECT_EQ(w->image(41, 0, 0).size(), QSize(245, 245));
    // One past the last frame gives a null image; the request is not clamped to frame 41.
    EXPECT_TRUE(w->image(42, 0, 0).isNull());

    auto still = ImageWrapper::create(corpus("webp/pillow/hopper.webp"), true);
    EXPECT_EQ(still->frameCount(), 1);
    // A still picture reports the same fallback delay as a frame that stores 0.
    EXPECT_EQ(pixmapOf(still)->frameDelay(0), 100);
}

TEST(ImagePixmapQt, DensityProbeNeedsARealJfifHeader)
{
    const QString dir = tempDir("jfif");
    // The byte strings are built with explicit lengths because they hold zero bytes; without a
    // length, std::string would stop at the first one.
    const std::string soi("\xFF\xD8", 2);
    // The marker takes 2 bytes and the declared length 0x0010 covers the other 16: 11 + 5 + 2 =
    // 18. The middle piece holds the unit byte 2 and the big-endian densities 0x012C = 300 and
    // 0x0096 = 150.
    const std::string app0 = std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x02", 11) + std::string("\x02\x01\x2C\x00\x96", 5) +
                             std::string("\x00\x00", 2);
    // The literal is split before Exif because E is a hex digit: written as one, \x10E would be
    // read as a single escape.
    const std::string app1 = std::string("\xFF\xE1\x00\x10" "Exif\x00\x00", 10) + std::string(10, '\x55');
    struct Row {
        const char* name;
        std::string bytes;
        // Just the first row is accepted. The others put an Exif segment ahead of the JFIF one,
        // end right after the identifier and before the density fields, or do not start as a JPEG
        // at all.
        bool probed;
    } rows[] = {
        {"jfif.jpg", soi + app0 + std::string("\xFF\xD9", 2), true},
        {"exif-first.jpg", soi + app1 + app0, false},
        {"short.jpg", soi + std::string("\xFF\xE0\x00\x10JFIF\x00", 9), false},
        {"not-jpeg.jpg", std::string(32, 'x'), false},
    };
    for (const Row& r : rows) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(r.name);
        testenv::writeFile(path.toStdString(), r.bytes);
        // The starting values 9 and 7 differ from what the JFIF row stores, so an output the probe
        // left alone can be told from one it filled in.
        unsigned char units = 9, x[2] = {7, 7}, y[2] = {7, 7};
        EXPECT_EQ(ImagePixmap::probeJfifDensity(path, units, x, y), r.probed) << r.name;
        if (r.probed) {
            EXPECT_EQ(units, 2);
            // The two bytes come back in file order, high byte first: 0x01 and 0x2C make 256 + 44
            // = 300.
            EXPECT_EQ((x[0] << 8) | x[1], 300);
            EXPECT_EQ((y[0] << 8) | y[1], 150);
        } else {
            EXPECT_EQ(units, 9) << "nothing is taken from a file without the header";
        }
    }
}

// The edits build on one another: each expected size follows from the one before, so a step cannot
// be moved or removed without working out the later ones again. Edits go through p and are read
// back through w, which shows that both see the same frames.
TEST(ImagePixmapQt, EditsAndFrameData)
{
    const QString dir = tempDir("edits");
    const QString path = writePng(dir, QStringLiteral("e.png"), cornerImage(10, 8));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isUsable());
    EXPECT_FALSE(p->isAnimated());
    EXPECT_TRUE(p->isEditable(false));
    EXPECT_TRUE(p->isEditable(true)) << "png is writable";

    EXPECT_FALSE(p->crop(QRect(20, 20, 5, 5))) << "entirely outside";
    EXPECT_EQ(w->image(0, 0, 0).size(), QSize(10, 8));
    // The rectangle is cut to the picture first. Columns -5 to 4 leave 0 to 4, five wide; rows 4
    // to 103 leave 4 to 7, four high.
    EXPECT_TRUE(p->crop(QRect(-5, 4, 10, 100)));
    EXPECT_EQ(w->image(0, 0, 0).size(), QSize(5, 4));

    // With neither side given there is nothing to scale by, so the call is refused and the picture
    // stays as it was.
    EXPECT_FALSE(p->resize(0, 0, Qt::FastTransformation));
    EXPECT_EQ(w->image(0, 0, 0).size(), QSize(5, 4));
    // A side of zero or less is derived from the other one: height 4 to 8 is a factor of 2, so
    // width 5 becomes 10.
    EXPECT_TRUE(p->resize(0, 8, Qt::FastTransformation));
    EXPECT_EQ(w->image(0, 0, 0).size(), QSize(10, 8));
    EXPECT_TRUE(p->resize(3, -1, Qt::SmoothTransformation));
    EXPECT_EQ(w->image(0, 0, 0).width(), 3);
    EXPECT_TRUE(p->resize(7, 9, Qt::FastTransformation));
    EXPECT_EQ(w->image(0, 0, 0).size(), QSize(7, 9)) << "both sizes ignore the aspect ratio";

    // appendFrameData: copied when it fits, all zero when the pointer is null or the count too big.
    const QByteArray px(2 * 2 * 4, char(0x7F));
    // A 2 x 2 frame at 4 bytes a pixel takes 16 bytes, which is exactly what px holds. The 17
    // passed further down is one byte too many.
    EXPECT_TRUE(p->appendFrameData(reinterpret_cast<const uchar*>(px.constData()), 2, 2, px.size()));
    EXPECT_TRUE(p->appendFrameData(nullptr, 2, 2, 16));
    EXPECT_TRUE(p->appendFrameData(reinterpret_cast<const uchar*>(px.constData()), 2, 2, 17));
    // The edited picture is still frame 0, and the three appended frames follow it. The two calls
    // without usable data add a frame as well, so indexes keep matching the calls.
    ASSERT_EQ(p->frameCount(), 4);
    // Pixel (1, 1) is the last of the four, so it shows that the copy reached the end of the
    // buffer.
    EXPECT_EQ(w->image(1, 0, 0).pixel(1, 1), 0x7F7F7F7Fu);
    EXPECT_EQ(w->image(2, 0, 0).pixel(1, 1), 0u);
    EXPECT_EQ(w->image(3, 0, 0).pixel(0, 0), 0u);

    // setImage drops all four frames and leaves the new picture as the single frame 0, so index 1
    // is out of range afterwards.
    p->setImage(cornerImage(4, 4));
    EXPECT_EQ(p->frameCount(), 1);
    EXPECT_EQ(w->image(0, 0, 0).size(), QSize(4, 4));
    EXPECT_TRUE(p->pixmap(1, 0, 0).isNull());
    EXPECT_EQ(p->pixmap(0, 0, 0).size(), QSize(4, 4));
}

TEST(ImagePixmapQt, UnrecognisedContentDoesNotLoad)
{
    const QString dir = tempDir("unknown");
    const QString path = dir + QStringLiteral("/noise.xyz");
    testenv::writeFile(path.toStdString(), std::string(300, '\x13'));
    auto w = ImageWrapper::create(path, true);
    // create() still hands back a wrapper with a format object, whose id is -1, so callers can
    // read format->id without a null check in this case.
    EXPECT_EQ(w->format->id, -1);
    EXPECT_EQ(w->frameCount(), 0);
    EXPECT_TRUE(w->image(0, 0, 0).isNull());
    EXPECT_FALSE(w->imageSize(0).isValid());
}

TEST(ImagePixmapQt, HeaderClaimingMoreThanAnImageCanHoldIsRefusedUnread)
{
    // A 40-byte PSD whose header says 30000 x 30000: no QImage can hold that, and the PSD
    // plugin would allocate gigabytes of channel buffers before failing.
    const QString dir = tempDir("claims");
    const QString path = dir + QStringLiteral("/huge.psd");
    // The pieces add up to 40 bytes: 6 + 6 + 2 + 4 + 4 + 4 + 12 + 2. Numbers are big-endian, so
    // 0x7530 is 30000.
    std::string psd("8BPS\x00\x01", 6);
    psd += std::string(6, '\0');                     // reserved
    psd += std::string("\x00\x03", 2);               // channels
    psd += std::string("\x00\x00\x75\x30", 4);       // height 30000
    psd += std::string("\x00\x00\x75\x30", 4);       // width 30000
    psd += std::string("\x00\x08\x00\x03", 4);       // depth 8, RGB
    psd += std::string(12, '\0');                    // empty sections
    psd += std::string("\x00\x00", 2);               // raw data, none present
    testenv::writeFile(path.toStdString(), psd);

    // ru_maxrss is the highest resident size the process has reached, in KiB on Linux, and it
    // never falls. The difference is therefore how far this one create() pushed the peak, and the
    // bound of 256 * 1024 is 256 MiB.
    struct rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    auto w = ImageWrapper::create(path, true);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(w->frameCount(), 0);
    EXPECT_TRUE(w->image(0, 0, 0).isNull());
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak memory grew by " << (after.ru_maxrss - before.ru_maxrss) << " KiB";
    // This compares the two constants alone; no PNG is decoded here.
    EXPECT_GT(ImagePixmap::MaxReaderPixels, ImagePixmap::PixelLimit) << "a 12000 x 10000 PNG still decodes at full size";
}

// The Qt reader's guard is sized by the reader's own pixel format.
TEST(ImagePixmapQt, GuardIsSizedByTheReadersPixelFormat)
{
    // 24000 x 24000 at 1 bit (a 600-dpi A0 scan): 72 MB as the reader holds it, 2.3 GB at
    // 32 bits, so it is read and brought down to screen size.
    const QString path = wictest::writeFixture("a0-scan.png", wictest::hugeMonoPng(24000, 24000));
    // The fixture must stay small on disk although its header claims 576,000,000 pixels, so a
    // check on file size could not stand in for one on pixels.
    ASSERT_LT(QFileInfo(path).size(), 200 * 1024);
    auto w = ImageWrapper::create(path, true);
    ASSERT_EQ(w->frameCount(), 1);
    EXPECT_EQ(w->size, QSize(24000, 24000));
    EXPECT_TRUE(w->downscaled);
    const QImage img = w->image(0, 0, 0);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), img.height());
    // The cast makes the product 64-bit before it is compared with the limit.
    EXPECT_LE(qint64(img.width()) * img.height(), ImagePixmap::PixelLimit);
    // The centre pixel shows that real content was decoded and scaled, not just a picture of the
    // right size.
    EXPECT_EQ(qGray(img.pixel(img.width() / 2, img.height() / 2)), 0); // the scan is black

    // Without downscaling it cannot be kept: refused, as before.
    auto full = ImageWrapper::create(path, false);
    // Refusal shows as a wrapper with no frames, not as a null wrapper.
    EXPECT_EQ(full->frameCount(), 0);
}
