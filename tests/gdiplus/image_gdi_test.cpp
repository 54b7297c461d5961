// ImageGdi through the wrapper: natural and box-fit rendering, the single frame, saving,
// and what happens when the host has not started GDI+.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <climits>

#include "backends/ImageGdi.h"
#include "codec/base/ImageFormats.h"
#include "codec/ImageWrapper.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/common/fresh_machine.h"
#include "tests/gdiplus/MetafileWriter.h"
#include "tests/wic/wic_test_util.h"

using namespace mfw;

namespace {

// A 100.6 x 50.9 pixel EMF, red on its left half.
QByteArray halfRedEmfFractional()
{
    Emf e(QRect(0, 0, 1006, 509));
    emfSolidBrush(e, 1, 0x0000FF);
    e.rec(emr::RECTANGLE, {0, 0, 50, 51});
    return e.finish();
}

QString writeFixture(const std::string& name, const QByteArray& bytes)
{
    std::string path = testenv::makeTempDir("gdi") + "/" + name;
    testenv::writeFile(path, bytes.toStdString());
    return QString::fromStdString(path);
}

class ImageGdiTest : public ::testing::Test {
protected:
    gdiplus::StartupScope session;
};

} // namespace

TEST_F(ImageGdiTest, NaturalSizeTruncatesTheBounds)
{
    auto w = ImageWrapper::create(writeFixture("half.emf", halfRedEmfFractional()), true);
    ASSERT_NE(dynamic_cast<ImageGdi*>(w->backendObject()), nullptr);
    EXPECT_EQ(w->format->id, ImageFormat::Emf);
    EXPECT_EQ(w->size, QSize(100, 50));
    QImage img = w->image(0, 0, 0);
    ASSERT_EQ(img.size(), QSize(100, 50));
    EXPECT_EQ(qRed(img.pixel(10, 25)), 255);
    EXPECT_EQ(qAlpha(img.pixel(90, 25)), 0); // undrawn pixels stay transparent
}

TEST_F(ImageGdiTest, BoxFitFramesAndFlags)
{
    Emf e(QRect(0, 0, 1000, 500)); // exactly 100 x 50
    emfSolidBrush(e, 1, 0x0000FF);
    e.rec(emr::RECTANGLE, {0, 0, 50, 50});
    auto w = ImageWrapper::create(writeFixture("box.emf", e.finish()), true);
    ImageBase* b = w->backendObject();
    ASSERT_NE(b, nullptr);
    struct Case {
        int frame, maxW, maxH;
        QSize expected; // invalid: null pixmap
    };
    const Case cases[] = {
        {0, 800, 800, QSize(800, 400)}, // enlarged to fit, aspect kept
        {0, 50, 800, QSize(50, 25)},
        {0, 0, 800, QSize(100, 50)},    // a single positive bound is ignored
        {0, 800, -1, QSize(100, 50)},
        {1, 800, 800, QSize()},
        {-1, 0, 0, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " " << c.maxW << "x" << c.maxH);
        QPixmap pm = b->pixmap(c.frame, c.maxW, c.maxH);
        if (!c.expected.isValid()) {
            EXPECT_TRUE(pm.isNull());
            EXPECT_TRUE(b->image(c.frame, c.maxW, c.maxH).isNull());
        } else {
            EXPECT_EQ(pm.size(), c.expected);
        }
    }
    QImage big = b->image(0, 800, 800);
    EXPECT_EQ(qRed(big.pixel(200, 200)), 255); // the drawing scaled with the box
    EXPECT_EQ(qAlpha(big.pixel(600, 200)), 0);
    w->orientation = 6;
    EXPECT_EQ(b->frameSize(5), QSize(100, 50)); // any index, never swapped
    EXPECT_EQ(b->frameCount(), 1);
    EXPECT_FALSE(b->isAnimated());
    EXPECT_FALSE(b->isEditable(false));
    EXPECT_FALSE(b->isEditable(true));
    EXPECT_TRUE(b->isUsable());
    EXPECT_EQ(b->frameDelay(0), 0);
    EXPECT_FALSE(b->crop(QRect(0, 0, 10, 10)));
}

TEST_F(ImageGdiTest, SavingCopiesOrRenders)
{
    Wmf wm(QRect(0, 0, 960, 480), 960); // 96 x 48 pixels
    wm.rec(meta::CREATEBRUSHINDIRECT, {0, 0xFF, 0, 0}).rec(meta::SELECTOBJECT, {0});
    wm.rec(meta::RECTANGLE, {480, 480, 0, 0});
    const QByteArray bytes = wm.finish();
    const QString src = writeFixture("pic.wmf", bytes);
    auto w = ImageWrapper::create(src, true);
    ImageBase* b = w->backendObject();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(w->format->id, ImageFormat::Wmf);
    ImageFormats formats;
    const QString dir = QString::fromStdString(testenv::makeTempDir("out"));

    // Unmodified WMF to another WMF path: a byte copy, overwriting what is there.
    const QString copy = dir + "/copy.wmf";
    testenv::writeFile(copy.toStdString(), "old");
    ASSERT_TRUE(b->saveAs(formats.entryAt(ImageFormat::Wmf), copy, true));
    EXPECT_EQ(testenv::readFile(copy.toStdString()), bytes.toStdString());

    // Onto its own file: the picture is kept whole.
    EXPECT_TRUE(b->saveAs(formats.entryAt(ImageFormat::Wmf), src, true));
    EXPECT_EQ(testenv::readFile(src.toStdString()), bytes.toStdString());

    // A writable raster target with write false: true, nothing written.
    const ImageFormat* png = formats.forSuffix(QStringLiteral("png"));
    ASSERT_TRUE(png->has(ImageFormat::Writable));
    EXPECT_TRUE(b->saveAs(png, dir + "/dry.png", false));
    EXPECT_FALSE(QFile::exists(dir + "/dry.png"));
    // Written: the natural-size rendering.
    ASSERT_TRUE(b->saveAs(png, dir + "/out.png", true));
    EXPECT_EQ(QImage(dir + "/out.png").size(), QSize(96, 48));

    // A modified picture is not copied; its own format is not writable, so that fails.
    w->setModified(true);
    const ImageFormat* wmf = formats.entryAt(ImageFormat::Wmf);
    ASSERT_FALSE(wmf->has(ImageFormat::Writable));
    EXPECT_FALSE(b->saveAs(wmf, dir + "/again.wmf", true));
    EXPECT_FALSE(QFile::exists(dir + "/again.wmf"));
    EXPECT_FALSE(b->saveAs(nullptr, dir + "/x.png", true));
}

TEST(ImageGdiNotStarted, LoadFailsWithoutTheHostsStartup)
{
    ASSERT_FALSE(gdiplus::isStarted());
    auto w = ImageWrapper::create(writeFixture("half.emf", halfRedEmfFractional()), true);
    EXPECT_NE(dynamic_cast<ImageGdi*>(w->backendObject()), nullptr);
    EXPECT_TRUE(w->image(0, 0, 0).isNull());
    // The reason names the host's omission, not the sound file.
    EXPECT_EQ(w->failure.code, ImageStatus::NoReader);
    EXPECT_EQ(w->failure.text.toStdString(), "no reader for EMF pictures (GDI+ was not started)");
    gdiplus::Image* img = nullptr;
    EXPECT_EQ(gdiplus::loadImageFromFile(u"/nonexistent.emf", &img), gdiplus::Status::GdiplusNotInitialized);
    {
        gdiplus::StartupScope session;
        EXPECT_EQ(gdiplus::loadImageFromFile(u"/nonexistent.emf", &img), gdiplus::Status::FileNotFound);
    }
    EXPECT_FALSE(gdiplus::isStarted());
}

TEST_F(ImageGdiTest, BrokenAndHugeMetafiles)
{
    // A file named .emf that is no metafile, and a header-only EMF.
    auto junk = ImageWrapper::create(writeFixture("junk.emf", QByteArray(200, 'x')), true);
    EXPECT_TRUE(junk->image(0, 0, 0).isNull());
    EXPECT_EQ(junk->frameCount(), 1);

    // Bounds far beyond any bitmap: the size is clamped and rendering answers null, but a
    // box-fit request still renders.
    Emf e(QRect(0, 0, 2000000000, 1000000000), QSize(100000, 100000), QSize(1, 1));
    auto huge = ImageWrapper::create(writeFixture("huge.emf", e.finish()), true);
    EXPECT_EQ(huge->size.width(), INT_MAX);
    EXPECT_TRUE(huge->image(0, 0, 0).isNull());
    EXPECT_EQ(huge->image(0, 200, 200).size(), QSize(200, 100));
}

// A metafile drawn into a box fills the side that limits it, to the pixel.
TEST(ImageGdi, MetafileBoxFitFillsTheLimitingSide)
{
    gdiplus::StartupScope session;
    struct Case {
        QRect frame; // 0.1 pixel units
        QSize box, rendered;
    };
    const Case cases[] = {
        {QRect(0, 0, 50, 110), QSize(480, 480), QSize(218, 480)},
        {QRect(0, 0, 110, 50), QSize(480, 480), QSize(480, 218)},
        {QRect(0, 0, 30, 70), QSize(300, 700), QSize(300, 700)},   // both sides limit
        {QRect(0, 0, 1000, 500), QSize(800, 800), QSize(800, 400)}, // enlarged
        {QRect(0, 0, 1000, 500), QSize(50, 800), QSize(50, 25)},    // reduced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 into %3x%4").arg(c.frame.width()).arg(c.frame.height())
                         .arg(c.box.width()).arg(c.box.height()).toStdString());
        Emf e(c.frame);
        emfSolidBrush(e, 1, 0x0000FF);
        e.rec(emr::RECTANGLE, {0, 0, c.frame.width() / 10, c.frame.height() / 10});
        auto w = ImageWrapper::create(wictest::writeFixture("box.emf", e.finish()), true);
        ASSERT_NE(dynamic_cast<ImageGdi*>(w->backendObject()), nullptr);
        EXPECT_EQ(w->image(0, c.box.width(), c.box.height()).size(), c.rendered);
    }
}

// A metafile whose records end early (the file cut inside a record, or no end-of-file record)
// is refused as cut; a header whose byte count is wrong while every record is there is not.
TEST_F(ImageGdiTest, CutMetafilesAreRefusedAsCut)
{
    Emf e(QRect(0, 0, 1000, 1000));
    emfSolidBrush(e, 1, 0x0000FF);
    for (int i = 0; i < 10; ++i)
        e.rec(emr::RECTANGLE, {i, i, 50 + i, 50 + i});
    const QByteArray emf = e.finish();
    QByteArray wrongCount = emf;
    wrongCount[48] = char(wrongCount[48] + 40); // nBytes claims more than the file
    Wmf wm(QRect(0, 0, 96, 48), 96);
    wm.rec(meta::CREATEBRUSHINDIRECT, {0, 0x0000, 0x00FF, 0});
    wm.rec(meta::SELECTOBJECT, {0});
    wm.rec(meta::RECTANGLE, {48, 96, 0, 0});
    const QByteArray wmf = wm.finish();
    const struct {
        const char* name;
        QByteArray bytes;
        bool cut;
    } rows[] = {
        {"inside-a-record.emf", emf.left(emf.size() - 30), true},
        {"no-eof.emf", emf.left(emf.size() - 20), true},
        {"wrong-count.emf", wrongCount, false},
        {"inside-a-record.wmf", wmf.left(wmf.size() - 10), true},
        {"no-eof.wmf", wmf.left(wmf.size() - 6), true},
        {"whole.wmf", wmf, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = ImageWrapper::create(writeFixture(r.name, r.bytes), true);
        if (!r.cut) {
            EXPECT_FALSE(w->image(0, 0, 0).isNull());
            continue;
        }
        EXPECT_TRUE(w->image(0, 0, 0).isNull());
        EXPECT_EQ(w->failure.code, ImageStatus::Truncated);
        EXPECT_TRUE(w->failure.text.startsWith(QStringLiteral("truncated "))) << w->failure.text.toStdString();
    }
}

// The corpus's EMF+ files through the backend: at 1920 x 1080 every one gives a picture,
// drawn (not blank) unless damaged; a file whose natural size is over the pixel limit fails
// at that size and says so.
TEST_F(ImageGdiTest, EmfPlusCorpusAtABoundedSize)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString dir = QString::fromStdString(testenv::corpusDir() + "/metafile/emfplus");
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.emf")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 18);
    QStringList overLimit;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        auto w = ImageWrapper::create(dir + QLatin1Char('/') + name, true);
        ASSERT_NE(w->backendObject(), nullptr);
        const QSize natural = w->size;
        const QImage bounded = w->image(0, 1920, 1080);
        if (bounded.isNull() && name.startsWith(QLatin1String("bad_"))) {
            // Damaged by being cut short: refused as cut, at any size.
            EXPECT_EQ(w->failure.code, ImageStatus::Truncated) << w->failure.text.toStdString();
            continue;
        }
        ASSERT_FALSE(bounded.isNull());
        EXPECT_TRUE(bounded.width() <= 1920 && bounded.height() <= 1080) << bounded.width() << "x" << bounded.height();
        if (!name.startsWith(QLatin1String("bad_"))) {
            int drawn = 0;
            for (int y = 0; y < bounded.height(); y += 3)
                for (int x = 0; x < bounded.width(); x += 3)
                    drawn += qAlpha(bounded.pixel(x, y)) > 0;
            EXPECT_GT(drawn, 50) << "blank";
        }
        if (qint64(natural.width()) * natural.height() > (qint64(1) << 27)) {
            overLimit << name;
            EXPECT_TRUE(w->image(0, 0, 0).isNull());
            EXPECT_TRUE(w->failure.text.contains(QLatin1String("pixel limit"))) << w->failure.text.toStdString();
            EXPECT_TRUE(w->failure.text.contains(QStringLiteral("%1x%2").arg(natural.width()).arg(natural.height())));
        }
    }
    // The four A4 pages drawn for a 1200-dpi reference device.
    // (bad_corrupted_2017-02-11-230400.emf, a fifth, is cut short and refused as cut.)
    EXPECT_EQ(overLimit, QStringList({QStringLiteral("bad_corrupted_2014-12-07-163010.emf"), QStringLiteral("test-038.emf"),
                                      QStringLiteral("test_libuemf_p_ref.emf")}));
}
