// The versioned host interface: version agreement, the answers for a decoded file, the
// failure reason for one that is not, and the camera metadata with the EXIF failure texts.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QFile>
#include <memory>

#include "codec/ImageWrapper.h"
#include "codec/ImgkitHostInterface.h"
#include "codec/gdiplus_startup.h"
#include "tests/codec/codec_test_util.h"
#include "tests/common/encoded_image.h"
#include "tests/common/turned_jpeg.h"

using namespace codectest;

namespace {

struct HostDeleter {
    void operator()(ImgkitHostInterface* c) const { ReleasePhotoCodec(c); }
};
using Host = std::unique_ptr<ImgkitHostInterface, HostDeleter>;

bool loadInto(ImgkitHostInterface* c, const QString& path)
{
    return c->load(reinterpret_cast<const char16_t*>(path.utf16()));
}

QString writeBytes(const QString& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// A small JPEG with an APP1 "Exif" segment holding tiff right after the start-of-image.
QByteArray jpegWithExif(const QByteArray& tiff) { return testenv::withExifSegment(testenv::filledImage(8, 6, Qt::red, "jpeg"), tiff); }

} // namespace

TEST(HostInterface, OnlyOfferedVersionsAreMade)
{
    EXPECT_EQ(CreatePhotoCodecHost(0), nullptr);
    EXPECT_EQ(CreatePhotoCodecHost(IMGKIT_HOST_INTERFACE_VERSION + 1), nullptr);
    Host c(CreatePhotoCodecHost(IMGKIT_HOST_INTERFACE_VERSION));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->interfaceVersion(), IMGKIT_HOST_INTERFACE_VERSION);
    // Before any load: nothing, and no failure.
    EXPECT_EQ(c->frameCount(), 0);
    EXPECT_TRUE(c->frame(0).isNull());
    EXPECT_EQ(c->formatId(), -1);
    EXPECT_EQ(c->failureCode(), ImgkitOk);
    // The first slots are ImgkitInterface's.
    ImgkitInterface* base = c.get();
    EXPECT_TRUE(base->image().isNull());
}

TEST(HostInterface, AnswersForADecodedPicture)
{
    const QString dir = tempDir("host");
    const QString path = writePng(dir, QStringLiteral("c.png"), cornerImage(6, 4));
    Host c(CreatePhotoCodecHost(1));
    ASSERT_TRUE(loadInto(c.get(), path));
    EXPECT_EQ(c->failureCode(), ImgkitOk);
    EXPECT_TRUE(c->failureReason().isEmpty());
    EXPECT_EQ(c->formatId(), 6);
    EXPECT_EQ(c->formatName(), QStringLiteral("Portable Network Graphics"));
    EXPECT_EQ(c->size(0), QSize(6, 4));
    EXPECT_EQ(c->frameCount(), 1);
    EXPECT_EQ(c->frame(0), c->image());
    EXPECT_TRUE(c->frame(1).isNull());
    EXPECT_TRUE(c->frame(-1).isNull());
    EXPECT_EQ(c->frameDelay(0), 100);
    EXPECT_FALSE(c->isAnimated());
    EXPECT_EQ(c->orientation(), 1);
    EXPECT_FALSE(c->downscaled());
    QString reason;
    // PNG files may carry EXIF (an eXIf chunk); this one has none.
    EXPECT_EQ(c->cameraMetadata(nullptr, &reason), ImgkitNoExif);
    EXPECT_EQ(reason, QStringLiteral("no EXIF data"));
}

TEST(HostInterface, FailureReasonsOfLoadAndMetadata)
{
    const QString dir = tempDir("host");
    // Byte order "XX": neither Intel nor Motorola.
    const QString badOrder = writeBytes(dir, QStringLiteral("order.jpg"), jpegWithExif(QByteArray("XX\0*\0\0\0\x08", 8)));
    // An IFD offset far beyond the block.
    const QString badIfd = writeBytes(dir, QStringLiteral("ifd.jpg"), jpegWithExif(QByteArray("II*\0\xFF\xFF\0\0", 8)));
    const QString text = writeBytes(dir, QStringLiteral("text.png"), QByteArray("no picture here\n"));
    const struct {
        QString path;
        int load;
        int metadata;
        const char* metadataText;
    } rows[] = {
        {badOrder, ImgkitOk, ImgkitCorruptExif, "corrupt EXIF data (unknown byte order)"},
        {badIfd, ImgkitOk, ImgkitCorruptExif, "corrupt EXIF data (a table lies outside the block)"},
        {text, ImgkitNotOfFormat, ImgkitNoExif, "no EXIF data"},
    };
    for (const auto& r : rows) {
        Host c(CreatePhotoCodecHost(1));
        ASSERT_TRUE(loadInto(c.get(), r.path));
        EXPECT_EQ(c->failureCode(), r.load) << r.path.toStdString();
        if (r.load == ImgkitNotOfFormat) {
            EXPECT_EQ(c->failureReason(), QStringLiteral("not a PNG"));
        }
        ImgkitCameraMetadata m;
        m.make = QStringLiteral("untouched");
        QString reason;
        EXPECT_EQ(c->cameraMetadata(&m, &reason), r.metadata) << r.path.toStdString();
        EXPECT_EQ(reason, QLatin1String(r.metadataText)) << r.path.toStdString();
        EXPECT_EQ(m.make, QStringLiteral("untouched"));
    }
}

// Version 2's frame fitted to a box: a raster picture comes down to the box (never up), a
// metafile is drawn at the box, enlarged; no box is the frame itself.
TEST(HostInterface, ScaledFrameFitsTheBox)
{
    const QString dir = tempDir("scaled");
    Host c(CreatePhotoCodecHost(2));
    ASSERT_TRUE(loadInto(c.get(), writePng(dir, QStringLiteral("c.png"), cornerImage(60, 40))));
    EXPECT_EQ(c->scaledFrame(0, 30, 30).size(), QSize(30, 20));
    EXPECT_EQ(c->scaledFrame(0, 600, 600).size(), QSize(60, 40));
    EXPECT_EQ(c->scaledFrame(0, 0, 30).size(), QSize(60, 40));
    EXPECT_TRUE(c->scaledFrame(1, 30, 30).isNull());

    const QString emf = QStringLiteral(IMGKIT_CORPUS_DIR "/metafile/pillow/drawing.emf");
    ASSERT_TRUE(QFile::exists(emf)) << emf.toStdString();
    uintptr_t token = 0;
    const GdiplusStartupInput input{1, nullptr, 0, 0};
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), 0);
    ASSERT_TRUE(loadInto(c.get(), emf));
    const QSize natural = c->size(0);
    ASSERT_FALSE(natural.isEmpty());
    // The drawing's bounds are fractional and the drawn size is truncated: within a pixel.
    const auto near = [](QSize a, QSize b) { return qAbs(a.width() - b.width()) <= 1 && qAbs(a.height() - b.height()) <= 1; };
    const QImage big = c->scaledFrame(0, natural.width() * 2, natural.height() * 2);
    EXPECT_TRUE(near(big.size(), natural * 2)) << big.width() << "x" << big.height();
    const QImage small = c->scaledFrame(0, 100, 100);
    EXPECT_TRUE(near(small.size(), natural.scaled(100, 100, Qt::KeepAspectRatio))) << small.width() << "x" << small.height();
    GdiplusShutdown(token);
}

// loadBounded: a JPEG turned by its orientation is shrunk for the box as shown, and the
// host still learns the full size; a box of 0 is load().
TEST(HostInterface, LoadBoundedDecodesForTheBox)
{
    const QString dir = tempDir("bounded");
    // Orientation 6: stored 800 x 400, shown 400 x 800.
    const QString path = writeBytes(dir, QStringLiteral("turned.jpg"), testenv::jpegTurned(800, 400, Qt::red));

    Host c(CreatePhotoCodecHost(2));
    ASSERT_TRUE(c->loadBounded(reinterpret_cast<const char16_t*>(path.utf16()), 100, 200));
    EXPECT_TRUE(c->downscaled());
    EXPECT_EQ(c->size(0), QSize(400, 800));
    EXPECT_EQ(c->frame(0).size(), QSize(100, 200)); // 1/4 of the stored picture, turned
    EXPECT_EQ(c->scaledFrame(0, 50, 50).size(), QSize(25, 50));
    // The same file without a box decodes in full.
    ASSERT_TRUE(c->loadBounded(reinterpret_cast<const char16_t*>(path.utf16()), 0, 0));
    EXPECT_FALSE(c->downscaled());
    EXPECT_EQ(c->frame(0).size(), QSize(400, 800));
}

// Facts without pixels: no backend is made; what only the data can show (a cut file) shows
// when the picture is asked for, which decodes it then. Header failures show at once.
TEST(HostInterface, FactsOnlyReadTheHeaderAndDecodeWhenPixelsAreAskedFor)
{
    const QString dir = tempDir("facts");
    const QByteArray png = testenv::encodedImage(cornerImage(60, 40), "png");
    const QString cut = writeBytes(dir, QStringLiteral("cut.png"), png.left(png.size() / 2));
    Host c(CreatePhotoCodecHost(3));
    ASSERT_TRUE(c->loadFacts(reinterpret_cast<const char16_t*>(cut.utf16())));
    EXPECT_EQ(wrapperOf(c.get())->backendObject(), nullptr);
    EXPECT_EQ(c->failureCode(), ImgkitOk);
    EXPECT_EQ(c->formatId(), 6);
    EXPECT_EQ(c->size(0), QSize(60, 40));
    EXPECT_EQ(c->frameCount(), 1);
    EXPECT_TRUE(c->image().isNull());
    EXPECT_EQ(c->failureCode(), ImgkitTruncated);

    const struct {
        const char* name;
        QByteArray bytes;
        int failure;
    } header[] = {
        {"text.png", QByteArray("no picture here\n"), ImgkitNotOfFormat},
        {"text.xyz", QByteArray("no picture here\n"), ImgkitUnrecognisedFormat},
        // A logical screen of 20000 x 20000 around a one-pixel frame.
        {"huge.gif", QByteArray("GIF89a\x20\x4E\x20\x4E\0\0\0\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0\x3B", 29),
         ImgkitOverPixelLimit},
    };
    for (const auto& r : header) {
        const QString path = writeBytes(dir, QLatin1String(r.name), r.bytes);
        Host f(CreatePhotoCodecHost(3));
        ASSERT_TRUE(f->loadFacts(reinterpret_cast<const char16_t*>(path.utf16())));
        EXPECT_EQ(f->failureCode(), r.failure) << r.name;
        EXPECT_EQ(f->frameCount(), 0) << r.name;
    }
}

// The camera metadata of a facts-only open is the load's record; its thumbnail is decoded
// once and kept (every call hands out the same picture).
TEST(HostInterface, FactsCarryTheCameraMetadataAndOneThumbnail)
{
    const QString file = corpus("exif/ianare/Canon_PowerShot_S40.jpg");
    ASSERT_TRUE(QFile::exists(file));
    Host full(CreatePhotoCodecHost(3));
    ASSERT_TRUE(full->load(reinterpret_cast<const char16_t*>(file.utf16())));
    Host facts(CreatePhotoCodecHost(3));
    ASSERT_TRUE(facts->loadFacts(reinterpret_cast<const char16_t*>(file.utf16())));
    ImgkitCameraMetadata a, b, again;
    ASSERT_EQ(full->cameraMetadata(&a, nullptr), 0);
    ASSERT_EQ(facts->cameraMetadata(&b, nullptr), 0);
    ASSERT_EQ(facts->cameraMetadata(&again, nullptr), 0);
    EXPECT_EQ(a.make, b.make);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.dateTime, b.dateTime);
    EXPECT_EQ(a.exposureTime, b.exposureTime);
    ASSERT_FALSE(b.thumbnail.isNull());
    EXPECT_EQ(a.thumbnail, b.thumbnail);
    EXPECT_EQ(b.thumbnail.constBits(), again.thumbnail.constBits()) << "decoded once, then shared";
    EXPECT_EQ(full->size(0), facts->size(0));
    EXPECT_EQ(full->orientation(), facts->orientation());
}

// frame() and scaledFrame() answer null for an index outside the decoded frames, whatever the
// backend would draw for it (an SVG draws its one picture for any index).
TEST(HostInterface, FrameIndexIsCheckedForEveryBackend)
{
    const QString dir = tempDir("frames");
    const QString svg = writeBytes(dir, QStringLiteral("one.svg"),
                                   "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                   "<rect width='20' height='10' fill='red'/></svg>");
    Host c(CreatePhotoCodecHost(3));
    ASSERT_TRUE(c->load(reinterpret_cast<const char16_t*>(svg.utf16())));
    ASSERT_EQ(c->frameCount(), 1);
    EXPECT_FALSE(c->frame(0).isNull());
    for (int index : {-1, 1, 6}) {
        EXPECT_TRUE(c->frame(index).isNull()) << index;
        EXPECT_TRUE(c->scaledFrame(index, 8, 8).isNull()) << index;
    }
}

namespace {

QByteArray encodedJpeg(const QImage& img, bool progressive)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, "jpeg");
    w.setQuality(90);
    w.setProgressiveScanWrite(progressive);
    w.write(img);
    return bytes;
}

int channelDistance(QRgb a, QRgb b)
{
    return qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
}

} // namespace

// A JPEG that ends early shows what it holds, flagged incomplete, with no failure: a baseline
// picture cut part-way has its first rows as a whole decode gives them and libjpeg's
// mid-grey below; a progressive one cut in its last scan shows whole. Cut inside its header
// it still fails.
TEST(HostInterface, JpegEndingEarlyShowsWhatItHoldsAndSaysSo)
{
    const QString dir = tempDir("cut-jpeg");
    QImage picture(256, 256, QImage::Format_RGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            picture.setPixel(x, y, qRgb(x, y, int(rng.bounded(256))));
    const QByteArray baseline = encodedJpeg(picture, false);
    const QByteArray progressive = encodedJpeg(picture, true);
    ASSERT_GT(baseline.size(), 20000);

    Host c(CreatePhotoCodecHost(3));
    ASSERT_TRUE(loadInto(c.get(), writeBytes(dir, QStringLiteral("whole.jpg"), baseline)));
    const QImage full = c->image();
    ASSERT_EQ(full.size(), QSize(256, 256));
    EXPECT_FALSE(c->isIncomplete());

    ASSERT_TRUE(loadInto(c.get(), writeBytes(dir, QStringLiteral("cut.jpg"), baseline.left(baseline.size() * 6 / 10))));
    const QImage shown = c->image();
    ASSERT_EQ(shown.size(), QSize(256, 256)) << c->failureReason().toStdString();
    EXPECT_TRUE(c->isIncomplete());
    EXPECT_EQ(c->failureCode(), ImgkitOk);
    for (int x = 0; x < 256; x += 17) {
        EXPECT_EQ(shown.pixel(x, 3), full.pixel(x, 3)) << x;
        EXPECT_LE(channelDistance(shown.pixel(x, 252), qRgb(128, 128, 128)), 1) << "libjpeg's fill at " << x;
    }

    ASSERT_TRUE(loadInto(c.get(), writeBytes(dir, QStringLiteral("late.jpg"), progressive.left(progressive.size() - 200))));
    const QImage whole = c->image();
    ASSERT_EQ(whole.size(), QSize(256, 256)) << c->failureReason().toStdString();
    EXPECT_TRUE(c->isIncomplete());
    int far = 0;
    for (int y = 0; y < 256; y += 5)
        for (int x = 0; x < 256; x += 5)
            far += channelDistance(whole.pixel(x, y), full.pixel(x, y)) > 48;
    EXPECT_LT(far, 30) << "a late scan missing leaves the whole picture, a little less sharp";

    ASSERT_TRUE(loadInto(c.get(), writeBytes(dir, QStringLiteral("header.jpg"), baseline.left(100))));
    EXPECT_TRUE(c->image().isNull());
    EXPECT_EQ(c->failureCode(), ImgkitTruncated);
    EXPECT_FALSE(c->isIncomplete());
}
