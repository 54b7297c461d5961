// ImagePixmap loading through the imaging layer: lazy paging of long TIFF files against the
// Qt reader's all-pages path, the pixel limit, and the fallback after a failed attempt.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <iostream>
#include <sys/resource.h>

#include <random>
#include <thread>
#include <unistd.h>

#include "backends/ImagePixmap.h"
#include "codec/base/ImageFormats.h"
#include "codec/ImageWrapper.h"
#include "tests/wic/wic_test_util.h"

namespace {

ImagePixmap* pixmapOf(const QSharedPointer<ImageWrapper>& w)
{
    return dynamic_cast<ImagePixmap*>(w->backendObject());
}

QVector<wictest::TiffPage> pages(int n)
{
    QVector<wictest::TiffPage> out;
    for (int i = 0; i < n; ++i)
        out.append({16, 12, uint8_t(i * 4)});
    return out;
}

} // namespace

TEST(PixmapWic, LongTiffPagesOnDemand)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/sixty.tif";
    ASSERT_TRUE(wictest::writeBytes(path, wictest::greyTiff(pages(60))));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(w->format->id, ImageFormat::Tif);
    EXPECT_TRUE(p->isLazy());
    ASSERT_EQ(p->frameCount(), 60);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(p->isFrameDecoded(i), i < 6) << i;
    EXPECT_EQ(p->frameSize(40), QSize(16, 12)); // from the retained source, still undecoded
    EXPECT_FALSE(p->isFrameDecoded(40));

    const QImage page30 = p->image(30, 0, 0);
    EXPECT_EQ(page30.pixel(3, 3), qRgb(120, 120, 120));
    EXPECT_TRUE(p->isFrameDecoded(30));
    EXPECT_FALSE(p->isFrameDecoded(24));
    EXPECT_FALSE(p->isFrameDecoded(36));
    // Wrapping: frame 2 is decoded, so asking for it drops nothing; frame 57 drops 51 and 3.
    p->image(57, 0, 0);
    EXPECT_FALSE(p->isFrameDecoded(3));
    EXPECT_TRUE(p->isFrameDecoded(2));
    EXPECT_EQ(p->image(3, 0, 0).pixel(0, 0), qRgb(12, 12, 12)); // decoded again on demand

    // Paging through every page keeps a bounded window decoded.
    int most = 0;
    for (int i = 0; i < 60; ++i) {
        p->image(i, 0, 0);
        int decoded = 0;
        for (int k = 0; k < 60; ++k)
            decoded += p->isFrameDecoded(k);
        most = std::max(most, decoded);
    }
    EXPECT_LE(most, 14);

    // Jumping about at random never leaves more than 13 pages decoded, and the page asked
    // for is always there with its own pixels.
    std::mt19937 rng(21);
    most = 0;
    for (int step = 0; step < 300; ++step) {
        const int page = int(rng() % 60);
        EXPECT_EQ(p->image(page, 0, 0).pixel(2, 2), qRgb(page * 4, page * 4, page * 4)) << page;
        int decoded = 0;
        for (int k = 0; k < 60; ++k)
            decoded += p->isFrameDecoded(k);
        most = std::max(most, decoded);
        ASSERT_TRUE(p->isFrameDecoded(page));
    }
    EXPECT_EQ(most, 13); // reached, never passed

    // The same file as "tiff" (id 9) goes through the Qt reader, every page decoded.
    ImagePixmap viaQt(w.data());
    ASSERT_TRUE(viaQt.load(w->formats->entryAt(ImageFormat::Tiff)));
    EXPECT_FALSE(viaQt.isLazy());
    ASSERT_EQ(viaQt.frameCount(), 60);
    EXPECT_EQ(viaQt.image(59, 0, 0).pixel(1, 1), qRgb(236, 236, 236));
}

// Pages of a long document that claim 4096 x 4096 pixels over strips the file does not hold:
// neither the pages decoded at load nor those asked for later allocate a picture for them.
TEST(PixmapWic, BigPagesWithoutTheirDataAreNeverAllocated)
{
    QTemporaryDir dir;
    QVector<wictest::TiffPage> pages;
    for (int i = 0; i < 45; ++i)
        pages.push_back(i == 0 ? wictest::TiffPage{16, 12, 50} : wictest::TiffPage{4096, 4096, 9, true});
    const QString path = dir.path() + "/claims.tif";
    ASSERT_TRUE(wictest::writeBytes(path, wictest::greyTiff(pages)));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->isLazy());
    EXPECT_FALSE(p->image(0, 0, 0).isNull());
    for (int i = 10; i < 30; ++i)
        EXPECT_TRUE(p->image(i, 0, 0).isNull()) << i;
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "peak grew by KiB";
}

TEST(PixmapWic, ShortTiffIsDecodedWhole)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/forty.tif";
    ASSERT_TRUE(wictest::writeBytes(path, wictest::greyTiff(pages(40))));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->isLazy());
    ASSERT_EQ(p->frameCount(), 40);
    EXPECT_TRUE(p->isFrameDecoded(39));
    EXPECT_FALSE(p->isEditable(false)); // a multi-page TIFF is not edited
}

TEST(PixmapWic, FramesOfAFailedAttemptDoNotStayBeforeTheFallback)
{
    // Page 2 claims more pixels than the limit allows: the attempt fails on its last frame
    // after page 1 was decoded, and the Qt reader starts from an empty frame list.
    QTemporaryDir dir;
    const QString path = dir.path() + "/two.tif";
    ASSERT_TRUE(wictest::writeBytes(path, wictest::greyTiff({{16, 12, 50}, {20000, 20000, 9, true}})));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->frameCount(), 1);
    EXPECT_EQ(p->frameCount(), 1); // the Qt reader's page 1 only, not WIC's page 1 in front of it
    EXPECT_EQ(p->image(0, 0, 0).pixel(0, 0), qRgb(50, 50, 50));
}

TEST(PixmapWic, PixelLimitSendsHugePicturesToTheQtReader)
{
    QTemporaryDir dir;
    // 120,000,000 pixels: above the limit, so the imaging layer refuses it; PNG is not
    // downscalable, so the Qt reader decodes it whole.
    const QString path = dir.path() + "/huge.png";
    ASSERT_TRUE(wictest::writeBytes(path, wictest::hugeMonoPng(12000, 10000)));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->frameCount(), 1);
    EXPECT_EQ(p->frameSize(0), QSize(12000, 10000));
    EXPECT_FALSE(w->downscaled);
    // The Qt reader's own format, not the imaging layer's premultiplied frame.
    EXPECT_NE(p->image(0, 0, 0).format(), QImage::Format_ARGB32_Premultiplied);


    // The limit's product does not wrap: 65536 x 65536 is 0 in 32 bits.
    EXPECT_TRUE(ImagePixmap::overPixelLimit(65536, 65536));
    EXPECT_TRUE(ImagePixmap::overPixelLimit(0x10000, 0x10001));
    EXPECT_FALSE(ImagePixmap::overPixelLimit(10240, 10240)); // exactly the limit
    EXPECT_TRUE(ImagePixmap::overPixelLimit(10240, 10241));
}

TEST(PixmapWic, DecodesEachWicFormat)
{
    QTemporaryDir dir;
    QImage src(40, 30, QImage::Format_ARGB32);
    src.fill(qRgba(200, 100, 50, 255));
    src.setPixel(1, 1, qRgba(0, 0, 255, 128));
    struct Row {
        const char* suffix;
        int id;
        bool exact;
    } rows[] = {{"bmp", 0, true}, {"jpg", 1, false}, {"png", 6, true}, {"tif", 8, true}};
    for (const Row& r : rows) {
        const QString path = dir.path() + "/each." + r.suffix;
        ASSERT_TRUE(src.save(path));
        auto w = ImageWrapper::create(path, true);
        ImagePixmap* p = pixmapOf(w);
        ASSERT_NE(p, nullptr) << r.suffix;
        ASSERT_EQ(w->format->id, r.id) << r.suffix;
        ASSERT_EQ(p->frameCount(), 1) << r.suffix;
        QImage img = p->image(0, 0, 0);
        // The imaging layer's frame: premultiplied BGRA with the layer's stride.
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied) << r.suffix;
        EXPECT_EQ(img.bytesPerLine(), 160) << r.suffix;
        EXPECT_EQ(w->size, QSize(40, 30));
        if (r.exact)
            EXPECT_LE(wictest::maxDiff(img, QImage(path)), 1) << r.suffix;
        else
            EXPECT_NEAR(qRed(img.pixel(20, 20)), 200, 4);
    }
}

// A host that wants one small picture (a thumbnailer): a long TIFF decodes its first page
// only, the rest on demand; a JPEG is shrunk by its decoder to the smallest scale that still
// covers the box, with the full size kept; a box larger than the picture changes nothing.
TEST(PixmapWic, DecodeBoxDecodesOnlyWhatFrameZeroNeeds)
{
    QTemporaryDir dir;
    const QString tif = dir.path() + "/sixty.tif";
    ASSERT_TRUE(wictest::writeBytes(tif, wictest::greyTiff(pages(60))));
    auto w = ImageWrapper::create(tif, true, QSize(8, 8));
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->frameCount(), 60);
    EXPECT_TRUE(p->isFrameDecoded(0));
    EXPECT_FALSE(p->isFrameDecoded(1));
    EXPECT_EQ(p->image(5, 0, 0).pixel(0, 0), qRgb(20, 20, 20)); // later pages on demand
    EXPECT_EQ(p->image(0, 0, 0).size(), QSize(16, 12));         // no smaller TIFF decode

    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 40));
    const QString jpg = dir.path() + "/photo.jpg";
    ASSERT_TRUE(picture.save(jpg, "JPEG", 95));
    const struct {
        QSize box;
        QSize decoded; // the smallest of 1/1, 1/2, 1/4, 1/8 that covers the fitted box
    } rows[] = {
        {QSize(100, 100), QSize(100, 75)},
        {QSize(300, 300), QSize(400, 300)},
        {QSize(799, 600), QSize(800, 600)},
        {QSize(4000, 4000), QSize(800, 600)},
    };
    for (const auto& row : rows) {
        auto j = ImageWrapper::create(jpg, true, row.box);
        ASSERT_NE(j->backendObject(), nullptr);
        const QImage first = j->image(0, 0, 0);
        EXPECT_EQ(first.size(), row.decoded) << row.box.width();
        EXPECT_EQ(j->size, QSize(800, 600));
        EXPECT_EQ(j->downscaled, row.decoded != QSize(800, 600)) << row.box.width();
        EXPECT_GT(QColor(first.pixel(first.width() / 2, first.height() / 2)).red(), 180);
    }
}

// Lazy TIFF paging keeps frame i on page i, a page that fails included.
TEST(PixmapWic, LazyTiffFrameIsAlwaysItsPage)
{
    auto w = ImageWrapper::create(wictest::pagedTiff(45, {2}), true);
    ImagePixmap* p = dynamic_cast<ImagePixmap*>(w->backendObject());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->isLazy());
    ASSERT_EQ(p->frameCount(), 45) << "one frame per page, the failed one included";
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        const QImage page = p->image(i, 0, 0);
        if (i == 2) {
            EXPECT_TRUE(page.isNull());
            continue;
        }
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page.pixel(5, 5), qRgb(i * 4, i * 4, i * 4));
        EXPECT_EQ(p->frameSize(i), QSize(16, 12));
    }
}

// A long TIFF document whose file another program cuts short after it was opened: the pages
// decoded from the vanished part fail (null), the process lives (no SIGBUS from the mapping),
// and the pages decoded before the cut stay as they were.
TEST(PixmapWic, FileShortenedWhilePagedGivesFailedPagesNotSigbus)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/cut.tif";
    QVector<wictest::TiffPage> big;
    for (int i = 0; i < 60; ++i)
        big.append({256, 128, uint8_t(i * 4)});
    ASSERT_TRUE(wictest::writeBytes(path, wictest::greyTiff(big)));
    ASSERT_GT(QFileInfo(path).size(), 1 << 20); // mapped, not read into memory
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->isLazy());
    ASSERT_EQ(p->frameCount(), 60);
    const QImage first = p->image(0, 0, 0);
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 4096), 0);
    EXPECT_TRUE(p->image(50, 0, 0).isNull());
    EXPECT_TRUE(w->sourceCut());
    EXPECT_TRUE(p->image(40, 0, 0).isNull()) << "every later page fails too";
    EXPECT_EQ(p->image(0, 0, 0), first);
}

// Another program cuts the file short while the first decode reads it: the load gives either
// the whole picture (the cut came after) or a failed decode, never a SIGBUS and never a picture
// with zeros where the file had gone.
TEST(PixmapWic, FileShortenedDuringTheDecodeFailsIt)
{
    QTemporaryDir dir;
    QImage picture(2400, 1600, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    const QString original = dir.path() + "/original.bmp";
    ASSERT_TRUE(picture.save(original, "BMP"));
    const QByteArray bytes = wictest::readBytes(original);
    int failed = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const QString path = dir.path() + QStringLiteral("/cut%1.bmp").arg(attempt);
        ASSERT_TRUE(wictest::writeBytes(path, bytes));
        std::atomic<bool> go{false};
        std::thread cutter([&] {
            while (!go.load())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(200 * attempt));
            ::truncate(QFile::encodeName(path).constData(), 4096);
        });
        go = true;
        auto w = ImageWrapper::create(path, true);
        cutter.join();
        const QImage shown = w->image(0, 0, 0);
        if (shown.isNull()) {
            ++failed;
            EXPECT_TRUE(w->failure.failed()) << attempt;
        } else {
            EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), picture) << attempt;
        }
    }
    std::cout << failed << " of 6 decodes met the cut\n";
}
