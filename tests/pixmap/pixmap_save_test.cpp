// Saving and exporting: copies of unmodified files, encoding through the imaging layer,
// flattening transparency for JPEG and BMP, the JFIF density write-back, and the two
// shared helpers wicEncode and wicDecodeMemory.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include "backends/ImagePixmap.h"
#include "codec/base/WicCodec.h"
#include "codec/base/ImageFormats.h"
#include "codec/ImageWrapper.h"
#include "tests/common/fresh_machine.h"
#include "tests/wic/wic_test_util.h"

namespace {

// Gives null when the wrapper has no backend object or when the backend is not an ImagePixmap, so
// the tests check the result with ASSERT_NE before they use it.
ImagePixmap* pixmapOf(const QSharedPointer<ImageWrapper>& w)
{
    return dynamic_cast<ImagePixmap*>(w->backendObject());
}

// A picture whose left half is transparent and right half opaque red.
QImage halfTransparent()
{
    QImage img(32, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the fill has to come first. Qt::transparent is black
    // with alpha 0: an encoder that merely dropped the alpha would leave this half black, which
    // the checks for white would catch.
    img.fill(Qt::transparent);
    // Columns 0 to 15 stay transparent and 16 to 31 become red. The edge at 16 falls on a JPEG
    // block boundary, and the tests sample well away from it, so lossy compression hardly mixes
    // the halves.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            img.setPixel(x, y, qRgba(255, 0, 0, 255));
    return img;
}

} // namespace

// The wrapper is never marked modified here, so a save in the source's own format has nothing to
// encode. The checks compare whole files byte for byte, because equal pixels would also result
// from encoding again.
TEST(PixmapSave, UnmodifiedSameFormatIsCopiedOrLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.png";
    ASSERT_TRUE(halfTransparent().save(path));
    const QByteArray original = wictest::readBytes(path);
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    const ImageFormat* png = w->formats->entryAt(ImageFormat::Png);
    // Taken before the two saves onto the source itself. Equal bytes alone would not show whether
    // the file was rewritten with the same content; an unchanged time does.
    const QDateTime before = QFileInfo(path).lastModified();
    EXPECT_TRUE(p->saveAs(png, path, true));
    EXPECT_TRUE(p->saveAs(png, dir.path() + "/./a.png", true)); // the same file, other spelling
    EXPECT_EQ(wictest::readBytes(path), original);
    EXPECT_EQ(QFileInfo(path).lastModified(), before);
    // Names are case-sensitive here: A.PNG is another file, and saving must really write it.
    EXPECT_TRUE(p->saveAs(png, dir.path() + "/A.PNG", true));
    EXPECT_EQ(wictest::readBytes(dir.path() + "/A.PNG"), original);

    const QString other = dir.path() + "/b.png";
    // The earlier content is not a PNG and differs in length, so the comparison below holds only
    // if the old file was replaced completely.
    ASSERT_TRUE(wictest::writeBytes(other, "old content"));
    EXPECT_TRUE(p->saveAs(png, other, true)); // overwrites
    EXPECT_EQ(wictest::readBytes(other), original);
}

TEST(PixmapSave, EncodesThroughTheImagingLayer)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.png";
    ASSERT_TRUE(halfTransparent().save(path));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    w->setModified(true);
    struct Row {
        int id;
        const char* suffix;
        bool alphaKept;
    } rows[] = {{ImageFormat::Bmp, "bmp", true}, {ImageFormat::Png, "png", true}, {ImageFormat::Tif, "tif", true}};
    for (const Row& r : rows) {
        const QString out = dir.path() + "/out." + r.suffix;
        // A successful save clears the flag, as checked below, so it is set again for each row.
        // Without this the PNG row would count as an unmodified save in the source's format and be
        // copied instead of encoded.
        w->setModified(true);
        ASSERT_TRUE(p->saveAs(w->formats->entryAt(r.id), out, true)) << r.suffix;
        EXPECT_FALSE(w->modified);
        QImage back = QImageReader(out).read();
        ASSERT_EQ(back.size(), QSize(32, 16)) << r.suffix;
        // Column 20 lies in the red half and column 2 in the transparent one. These formats are
        // lossless, so the red is compared exactly; for the other half only alpha counts, since
        // colour under zero alpha is invisible.
        EXPECT_EQ(back.pixel(20, 3), qRgba(255, 0, 0, 255)) << r.suffix;
        EXPECT_EQ(qAlpha(back.pixel(2, 3)), 0) << r.suffix;
    }
    // Nothing is written with write false.
    w->setModified(true);
    // The same format and a modified picture were saved successfully in the loop, so the last
    // argument alone accounts for the refusal. The result is false, not a success without a file.
    EXPECT_FALSE(p->saveAs(w->formats->entryAt(ImageFormat::Png), dir.path() + "/none.png", false));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/none.png"));
}

// The picture is unmodified, but the target format differs from the source, so copying the file is
// not an option and saveAs has to encode. JPEG has no alpha channel, hence the flattening.
TEST(PixmapSave, AlphaPictureSavedAsJpegHasAWhiteBackground)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.png";
    ASSERT_TRUE(halfTransparent().save(path));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    const QString out = dir.path() + "/a.jpg";
    ASSERT_TRUE(p->saveAs(w->formats->entryAt(ImageFormat::Jpg), out, true));
    QImage back(out);
    ASSERT_FALSE(back.isNull());
    const QColor left = back.pixelColor(4, 8), right = back.pixelColor(28, 8);
    // JPEG is lossy, so the colours are checked against bounds rather than for equality.
    // Transparent black written without flattening would give values near 0 here.
    EXPECT_GT(left.red(), 245);
    EXPECT_GT(left.green(), 245);
    EXPECT_GT(left.blue(), 245);
    EXPECT_GT(right.red(), 230);
    EXPECT_LT(right.green(), 25);
}

// Every writable id: the file is written and reads back, the whole JPEG family gets white
// where the picture was transparent, and the frames in memory keep their transparency, so a
// PNG saved after a JPEG is still transparent.
TEST(PixmapSave, EveryWritableIdWritesAndTheFramesKeepTheirAlpha)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.png";
    ASSERT_TRUE(halfTransparent().save(path));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    // The list depends on the Qt plugins installed, so the set of ids tested below varies between
    // machines.
    const QList<QByteArray> writers = QImageWriter::supportedImageFormats();
    int written = 0;
    for (int id = 0; id <= ImageFormats::LastId; ++id) {
        const ImageFormat* f = w->formats->entryAt(id);
        if (!f->has(ImageFormat::Writable))
            continue;
        // These three ids are written without a Qt writer plugin, so they are required everywhere
        // and are not skipped when the plugin list lacks them.
        const bool viaQt = !(f->is(ImageFormat::Bmp) || f->is(ImageFormat::Png) || f->is(ImageFormat::Tif));
        if (viaQt && !writers.contains(f->writerName()))
            continue; // no Qt writer plugin for it in this installation
        const QString out = dir.path() + "/s." + f->suffixes.value(0);
        w->setModified(true);
        ASSERT_TRUE(p->saveAs(f, out, true)) << f->suffixes.value(0).toStdString();
        ++written;
        QImageReader reader(out);
        // The reader goes by the file's content, since a suffix from the format table need not be
        // one that a Qt plugin knows.
        reader.setDecideFormatFromContent(true);
        const QImage back = reader.read();
        ASSERT_EQ(back.size(), QSize(32, 16)) << f->suffixes.value(0).toStdString();
        if (f->isJpegFamily()) {
            const QColor left = back.pixelColor(4, 8);
            EXPECT_GT(left.red(), 245) << f->suffixes.value(0).toStdString();
            EXPECT_GT(left.blue(), 245) << f->suffixes.value(0).toStdString();
        }
    }
    // Skipped ids must not let the test pass with next to nothing checked: at least 8 formats have
    // to be written.
    EXPECT_GE(written, 8);
    // This save has to come after the loop. The JPEG saves have flattened their pixels by then, so
    // a frame changed in place would show up here as an opaque PNG, and in the frame read from
    // memory below.
    const QString again = dir.path() + "/again.png";
    w->setModified(true);
    ASSERT_TRUE(p->saveAs(w->formats->entryAt(ImageFormat::Png), again, true));
    EXPECT_EQ(qAlpha(QImage(again).pixel(4, 8)), 0) << "saving as JPEG flattened the frame itself";
    EXPECT_EQ(qAlpha(p->image(0, 0, 0).pixel(4, 8)), 0);
}

TEST(PixmapSave, DensityIsNotWrittenBackWithoutAProbe)
{
    QTemporaryDir dir;
    QImage src(24, 16, QImage::Format_RGB32);
    src.fill(qRgb(10, 120, 200));
    src.setDotsPerMeterX(11811); // 300 dpi
    src.setDotsPerMeterY(11811);
    const QString jpg = dir.path() + "/dense.jpg";
    ASSERT_TRUE(src.save(jpg, "JPEG", 90));
    const QByteArray head = wictest::readBytes(jpg).left(18);
    // Confirms that the JFIF header sits at the start, which the fixed offsets below rely on: byte
    // 13 is the density unit, bytes 14 and 15 the horizontal density, 16 and 17 the vertical one.
    // At 300 dpi each density is 0x012C.
    ASSERT_EQ(head.mid(6, 4), QByteArray("JFIF"));

    // Loaded through the imaging layer: no probe ran, so the saved file keeps the density
    // the JPEG writer put there instead of bytes that were never read.
    auto w = ImageWrapper::create(jpg, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->densityProbed());
    w->setModified(true);
    const QString out = dir.path() + "/out.jpg";
    ASSERT_TRUE(p->saveAs(w->formats->entryAt(ImageFormat::Jpg), out, true));
    // Builds the reference: the same frame written directly by Qt's JPEG writer. Comparing the
    // five density bytes with this file avoids fixing the writer's default values in the test.
    QImage frame = p->image(0, 0, 0);
    const QString plain = dir.path() + "/plain.jpg";
    ASSERT_TRUE(frame.save(plain, "jpg", 100));
    EXPECT_EQ(wictest::readBytes(out).mid(13, 5), wictest::readBytes(plain).mid(13, 5));

    // Not even the 300 dpi of the source: nothing was probed, nothing is carried over.
    EXPECT_NE(wictest::readBytes(out).mid(14, 4), head.mid(14, 4));
}

TEST(PixmapSave, OrientationIsBakedIn)
{
    QTemporaryDir dir;
    QImage src(30, 20, QImage::Format_RGB32);
    src.fill(Qt::blue);
    // A single red corner on blue shows where the rotation takes the top left, which tells a turn
    // to the right from a turn to the left or a mirroring. PNG is lossless, so one pixel is
    // enough.
    src.setPixel(0, 0, qRgb(255, 0, 0));
    const QString path = dir.path() + "/o.png";
    ASSERT_TRUE(src.save(path));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    // Set after loading, so the stored frame is still 30x20; frameSize applies the orientation and
    // reports the sides swapped.
    w->orientation = 6;
    EXPECT_EQ(p->frameSize(0), QSize(20, 30));
    w->setModified(true);
    const QString out = dir.path() + "/r.png";
    ASSERT_TRUE(p->saveAs(w->formats->entryAt(ImageFormat::Png), out, true));
    // The written pixels are already turned, so the orientation goes back to 1. If it stayed at 6,
    // the rotation would be applied a second time.
    EXPECT_EQ(w->orientation, 1);
    QImage back(out);
    ASSERT_EQ(back.size(), QSize(20, 30));
    // With orientation 6 a source pixel (x, y) of the 30x20 picture lands on (19 - y, x), so (0,
    // 0) goes to (19, 0).
    EXPECT_EQ(back.pixel(19, 0), qRgb(255, 0, 0)); // +90 degrees: top-left goes top-right
}

// exportTo differs from saveAs for BMP: a saved BMP keeps its transparency, as the encoding test
// above checks, while an exported one gets a white background.
TEST(PixmapExport, TransparencyBecomesWhiteForBmpAndTheJpegFamily)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.png";
    ASSERT_TRUE(halfTransparent().save(path));
    auto w = ImageWrapper::create(path, true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    // The last row reaches its id by offset from Jpg, so it depends on the order of the ids in the
    // format table.
    struct Row {
        int id;
        const char* suffix;
        bool white;
    } rows[] = {{ImageFormat::Bmp, "bmp", true}, {ImageFormat::Jpg, "jpg", true}, {ImageFormat::Png, "png", false},
                  {ImageFormat::Tif, "tif", false}, {ImageFormat::Jpg + 2, "jpe", true}};
    for (const Row& r : rows) {
        const QString out = dir.path() + "/e." + r.suffix;
        ASSERT_TRUE(p->exportTo(w->formats->entryAt(r.id), out)) << r.suffix;
        QImageReader reader(out);
        reader.setDecideFormatFromContent(true);
        QImage back = reader.read();
        ASSERT_EQ(back.size(), QSize(32, 16)) << r.suffix;
        const QRgb left = back.pixel(4, 8);
        if (r.white) {
            EXPECT_EQ(qAlpha(left), 255) << r.suffix;
            EXPECT_GT(qRed(left), 245) << r.suffix;
            EXPECT_GT(qBlue(left), 245) << r.suffix;
        } else {
            EXPECT_EQ(qAlpha(left), 0) << r.suffix;
        }
        // The opaque half must stay red in every row, so a picture that turned white as a whole
        // does not pass.
        EXPECT_GT(qRed(back.pixel(28, 8)), 230) << r.suffix;
    }
    // Ids the encoder has no container for: success, no file.
    EXPECT_TRUE(p->exportTo(w->formats->entryAt(ImageFormat::Webp), dir.path() + "/e.webp"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/e.webp"));
}

TEST(WicEncodeHelper, PixelLayoutsOfTheTable)
{
    QTemporaryDir dir;
    QImage argb = halfTransparent();
    QImage rgb32(16, 8, QImage::Format_RGB32);
    rgb32.fill(qRgb(255, 0, 0));
    // The ids are plain numbers here: 0 is BMP, 1 JPEG, 6 PNG, 8 and 9 TIFF. The grey row expects
    // 87 because Qt weights pure red as 255 * 11 / 32, rounded down. The tolerance covers JPEG
    // loss and grey rounding.
    struct Row {
        const char* name;
        QImage image;
        int id;
        bool ok;
        QRgb at00; // expected pixel (0, 0) read back
        int tolerance;
    } rows[] = {
        {"ARGB32 png keeps alpha", argb, 6, true, qRgba(0, 0, 0, 0), 0},
        {"RGB32 jpeg stays red", rgb32, 1, true, qRgb(254, 0, 0), 3},
        {"RGB32 tiff", rgb32, 9, true, qRgb(255, 0, 0), 0},
        {"RGB888 bmp", rgb32.convertToFormat(QImage::Format_RGB888), 0, true, qRgb(255, 0, 0), 0},
        {"premultiplied png", argb.convertToFormat(QImage::Format_ARGB32_Premultiplied), 6, true, qRgba(0, 0, 0, 0), 0},
        {"grey png", rgb32.convertToFormat(QImage::Format_Grayscale8), 6, true, qRgb(87, 87, 87), 1},
        {"RGB16 goes through ARGB32", rgb32.convertToFormat(QImage::Format_RGB16), 8, true, qRgb(255, 0, 0), 0},
        {"indexed without palette fails", rgb32.convertToFormat(QImage::Format_Indexed8), 6, false, 0, 0},
    };
    for (const Row& r : rows) {
        // Several rows share id 6, so a hash of the row's name keeps their files apart. The
        // numeric suffix names no image format, which leaves the reader to recognise the file by
        // its content.
        const QString out = dir.path() + "/h_" + QString::number(r.id) + "." + QString::number(qHash(QString(r.name)));
        EXPECT_EQ(wicEncode(r.image, r.id, out, 1.0), r.ok) << r.name;
        if (!r.ok)
            continue;
        QImageReader reader(out);
        QImage back = reader.read();
        ASSERT_FALSE(back.isNull()) << r.name;
        // The reader returns different layouts for grey, opaque and transparent files; one common
        // format lets a single comparison serve every row.
        const QRgb got = back.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
        EXPECT_NEAR(qRed(got), qRed(r.at00), r.tolerance) << r.name;
        EXPECT_NEAR(qGreen(got), qGreen(r.at00), r.tolerance) << r.name;
        EXPECT_NEAR(qBlue(got), qBlue(r.at00), r.tolerance) << r.name;
        EXPECT_EQ(qAlpha(got), qAlpha(r.at00)) << r.name;
    }
    // An id without a container counts as success although nothing is written, so a true result
    // does not prove that a file exists.
    EXPECT_TRUE(wicEncode(rgb32, 31, dir.path() + "/x.webp", 1.0));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x.webp"));
    // The parent folders are not created on the way: a path into a missing folder makes the call
    // fail.
    EXPECT_FALSE(wicEncode(rgb32, 6, dir.path() + "/missing/dir/x.png", 1.0));
    // It initialises COM itself and leaves the thread as it found it.
    EXPECT_FALSE(com::isInitialized());
}

TEST(WicDecodeMemoryHelper, FirstFrameOrNull)
{
    // Opened before the first decode and, being declared first, destroyed last, so COM stays
    // available throughout the test.
    wictest::ComScope com;
    EXPECT_TRUE(wicDecodeMemory(QByteArray()).isNull());
    QTemporaryDir dir;
    QImage src(9, 7, QImage::Format_RGB32);
    src.fill(qRgb(0, 200, 0));
    const QString jpg = dir.path() + "/t.jpg";
    ASSERT_TRUE(src.save(jpg, "JPEG", 95));
    const QByteArray bytes = wictest::readBytes(jpg);
    QImage img = wicDecodeMemory(bytes);
    ASSERT_EQ(img.size(), QSize(9, 7));
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(qGreen(img.pixel(4, 3)), 200, 3);
    // Partial pixels are never returned.
    EXPECT_TRUE(wicDecodeMemory(bytes.left(bytes.size() - 40)).isNull());
}

// The order of the calls is the point here. The test must start with COM uninitialised on this
// thread, so a test before it that left COM open would make the first check fail.
TEST(WicDecodeMemoryHelper, NeedsComFromTheCaller)
{
    QTemporaryDir dir;
    QImage src(9, 7, QImage::Format_RGB32);
    src.fill(Qt::white);
    const QString png = dir.path() + "/t.png";
    ASSERT_TRUE(src.save(png));
    const QByteArray bytes = wictest::readBytes(png);
    // The bytes are a complete PNG, and the same bytes decode below once the scope exists, so the
    // missing COM alone explains the null image.
    EXPECT_TRUE(wicDecodeMemory(bytes).isNull());
    wictest::ComScope com;
    EXPECT_FALSE(wicDecodeMemory(bytes).isNull());
}

// Saving after paging writes page 0, decoding it again; a failed save leaves no file.
TEST(PixmapSave, SavingAfterPagingWritesPageZeroAndAFailedSaveLeavesNoFile)
{
    auto w = ImageWrapper::create(wictest::pagedTiff(45, {}), true);
    ImagePixmap* p = dynamic_cast<ImagePixmap*>(w->backendObject());
    ASSERT_NE(p, nullptr);
    // In a long TIFF, asking for page i drops the pages six away on either side, so page 6 drops 0
    // and 12.
    p->image(6, 0, 0); // drops page 0 from memory
    // Without this precondition the save could use a frame still in memory, and decoding it again
    // would go untested.
    ASSERT_FALSE(p->isFrameDecoded(0));
    const ImageFormat* png = w->formats->entryAt(ImageFormat::Png);
    const QString out = QString::fromStdString(testenv::makeTempDir("save") + "/page0.png");
    ASSERT_TRUE(p->saveAs(png, out, true));
    const QImage saved(out);
    ASSERT_EQ(saved.size(), QSize(16, 12));
    // Each page is filled with grey of four times its index: page 0 is black, while page 6, the
    // last one shown, would give 24. Saving the current page by mistake would therefore be
    // noticed.
    EXPECT_EQ(saved.pixel(3, 3), qRgb(0, 0, 0));

    // Page 0 cannot be decoded at all: the save fails and leaves nothing behind, and an
    // existing file under that name keeps its content.
    auto broken = ImageWrapper::create(wictest::pagedTiff(45, {0}), true);
    // The second argument of pagedTiff lists the pages that fail to decode, here page 0, which is
    // the one a save needs.
    ImagePixmap* b = dynamic_cast<ImagePixmap*>(broken->backendObject());
    ASSERT_NE(b, nullptr);
    const QString none = QString::fromStdString(testenv::makeTempDir("save") + "/none.png");
    EXPECT_FALSE(b->saveAs(png, none, true));
    EXPECT_FALSE(QFileInfo::exists(none));
    // The target already holds the page saved above. It must survive, so saveAs may not truncate
    // or remove an existing file before page 0 has been decoded.
    EXPECT_FALSE(b->saveAs(png, out, true));
    EXPECT_EQ(QImage(out).pixel(3, 3), qRgb(0, 0, 0));
}
