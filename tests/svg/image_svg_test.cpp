// ImageSvg through the wrapper: view-box size, transparent rendering whatever size is
// asked, orientation, the one-time load, saving and the fixed answers of the backend.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "backends/ImageSvg.h"
#include "codec/base/ImageFormats.h"
#include "codec/ImageWrapper.h"
#include "tests/common/fresh_machine.h"

namespace {

// Path of the shared original, which tests only read. One that changes or removes a file takes
// copyOf.
std::string fixture(const char* name)
{
    return testenv::testDataDir() + "/svg/" + name;
}

// A copy in a fresh directory, so the test may change or remove it.
QString copyOf(const char* name)
{
    std::string path = testenv::makeTempDir("svg") + "/" + name;
    testenv::writeFile(path, testenv::readFile(fixture(name)));
    return QString::fromStdString(path);
}

} // namespace

// The view box alone sets the size of the picture. The size asked for and the frame index are both
// ignored: index 7 reports the same 300 x 150 as index 0.
TEST(ImageSvg, RendersTheViewBoxOnTransparency)
{
    auto w = ImageWrapper::create(copyOf("viewbox-300x150.svg"), true);
    auto* svg = dynamic_cast<ImageSvg*>(w->backendObject());
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(w->format->id, ImageFormat::Svg);
    EXPECT_EQ(svg->frameSize(0), QSize(300, 150));
    EXPECT_EQ(svg->frameSize(7), QSize(300, 150));
    EXPECT_FALSE(w->size.isValid()); // the wrapper's size is not touched
    // An empty, a larger and a smaller request, with another shape than the document's 2:1. None
    // of them may scale or stretch the result.
    for (QSize asked : {QSize(0, 0), QSize(800, 800), QSize(10, 10)}) {
        QImage img = svg->image(3, asked.width(), asked.height());
        ASSERT_EQ(img.size(), QSize(300, 150));
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(qAlpha(img.pixel(150, 10)), 0);          // background
        // qRgb gives full alpha, so comparing the whole pixel also checks that the shapes are
        // opaque while the background is clear.
        EXPECT_EQ(img.pixel(50, 75), qRgb(255, 0, 0));      // red bar
        EXPECT_EQ(img.pixel(225, 75), qRgb(0, 0, 255));     // blue disc
    }
    QPixmap pm = svg->pixmap(0, 5, 5);
    EXPECT_EQ(pm.size(), QSize(300, 150));
    EXPECT_EQ(w->image(0, 0, 0).size(), QSize(300, 150));
    EXPECT_EQ(svg->frameCount(), 1);
    // There is one frame, and indexes on either side of it still get the fixed delay of 1.
    EXPECT_EQ(svg->frameDelay(-1), 1);
    EXPECT_EQ(svg->frameDelay(5), 1);
    EXPECT_FALSE(svg->isAnimated());
    EXPECT_TRUE(svg->isUsable());
    EXPECT_TRUE(svg->isEditable(false));
    EXPECT_FALSE(svg->isEditable(true));
    EXPECT_FALSE(svg->crop(QRect(0, 0, 5, 5)));
}

TEST(ImageSvg, OrientationTurnsSizeAndPicture)
{
    auto w = ImageWrapper::create(copyOf("viewbox-300x150.svg"), true);
    ImageBase* b = w->backendObject();
    // Orientation is set after the wrapper was created and still takes effect, so it is applied
    // when size and picture are asked for. The values follow EXIF: 6 is a quarter turn clockwise,
    // 3 a half turn.
    w->orientation = 6;
    EXPECT_EQ(b->frameSize(0), QSize(150, 300));
    QImage img = b->image(0, 0, 0);
    ASSERT_EQ(img.size(), QSize(150, 300));
    // +90 degrees: the red bar that was on the left is now at the top.
    EXPECT_EQ(img.pixel(75, 50), qRgb(255, 0, 0));
    // After the quarter turn y runs along the old x. This point was near x 290 in the document, to
    // the right of the disc, where the background is clear.
    EXPECT_EQ(qAlpha(img.pixel(75, 290)), 0);
    w->orientation = 3;
    // A half turn takes x to 299 - x, so 250 shows what was at 49, inside the red bar.
    EXPECT_EQ(b->image(0, 0, 0).pixel(250, 75), qRgb(255, 0, 0));
}

TEST(ImageSvg, SecondLoadDoesNotReadAgain)
{
    const QString path = copyOf("viewbox-300x150.svg");
    auto w = ImageWrapper::create(path, true);
    ImageBase* b = w->backendObject();
    // With the file gone, a load that read it again would have to fail. The removal is asserted
    // because otherwise the checks below would prove nothing.
    ASSERT_TRUE(QFile::remove(path));
    ImageFormats formats;
    EXPECT_TRUE(b->load(formats.entryAt(ImageFormat::Svg)));
    EXPECT_EQ(b->frameSize(0), QSize(300, 150));
    EXPECT_EQ(b->image(0, 0, 0).pixel(50, 75), qRgb(255, 0, 0));
}

// Two ways to have no picture: a document that cannot be parsed, and one that parses but whose
// view box has no area.
TEST(ImageSvg, BadDocumentsAndEmptyViewBox)
{
    const std::string dir = testenv::makeTempDir("bad");
    // The text breaks off inside a tag, so it is not well-formed XML. The wrapper still gets its
    // ImageSvg backend, and the failure shows in load and in the null image.
    testenv::writeFile(dir + "/broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
    auto broken = ImageWrapper::create(QString::fromStdString(dir + "/broken.svg"), true);
    auto* svg = dynamic_cast<ImageSvg*>(broken->backendObject());
    ASSERT_NE(svg, nullptr);
    ImageFormats formats;
    EXPECT_FALSE(svg->load(formats.entryAt(ImageFormat::Svg)));
    EXPECT_TRUE(broken->image(0, 0, 0).isNull());

    // A height of zero leaves nothing to draw on. The result has to be a null image and a null
    // pixmap, just as renderSize gives an invalid size for a 0 x 10 box.
    auto empty = ImageWrapper::create(copyOf("zero-height.svg"), true);
    ImageBase* b = empty->backendObject();
    EXPECT_TRUE(b->image(0, 0, 0).isNull());
    EXPECT_TRUE(b->pixmap(0, 0, 0).isNull());
}

TEST(ImageSvg, SavingCopiesTheDocumentOrRenders)
{
    const QString path = copyOf("viewbox-300x150.svg");
    auto w = ImageWrapper::create(path, true);
    ImageBase* b = w->backendObject();
    ImageFormats formats;
    const ImageFormat* svgFormat = formats.entryAt(ImageFormat::Svg);
    const QString dir = QString::fromStdString(testenv::makeTempDir("out"));

    EXPECT_TRUE(b->saveAs(svgFormat, path, true)); // onto itself: nothing to do
    ASSERT_TRUE(b->saveAs(svgFormat, dir + "/copy.svg", true));
    // Saving as SVG copies the file byte for byte. The document is not written anew from what was
    // parsed.
    EXPECT_EQ(testenv::readFile((dir + "/copy.svg").toStdString()), testenv::readFile(path.toStdString()));

    const ImageFormat* png = formats.forSuffix(QStringLiteral("png"));
    // With the last argument false saveAs only tells whether it could save. The next check makes
    // sure that no file was created.
    EXPECT_TRUE(b->saveAs(png, dir + "/dry.png", false));
    EXPECT_FALSE(QFile::exists(dir + "/dry.png"));
    ASSERT_TRUE(b->saveAs(png, dir + "/out.png", true));
    EXPECT_EQ(QImage(dir + "/out.png").size(), QSize(300, 150));

    // The SVG path copies the document from disk, which knows nothing of changes made to the
    // picture. A modified image is therefore refused, and no file may be left behind.
    w->setModified(true);
    EXPECT_FALSE(b->saveAs(svgFormat, dir + "/modified.svg", true));
    EXPECT_FALSE(QFile::exists(dir + "/modified.svg"));
}

TEST(ImageSvg, CorpusDocumentsRenderAtTheirViewBox)
{
    // A missing corpus fails the test and does not skip it, so the rows below cannot go unchecked
    // unnoticed.
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    // View boxes of a few resvg suite files. The second is 200 x 100 by its width and
    // height (as images.tsv reads it) but its view box is 200 x 200, which is what counts.
    struct Row {
        const char* file;
        QSize size;
    };
    const Row rows[] = {
        {"shapes_rect_simple-case.svg", QSize(200, 200)},
        {"structure_svg_preserveAspectRatio_xMidYMid.svg", QSize(200, 200)},
        {"text_text_simple-case.svg", QSize(200, 200)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        auto w = ImageWrapper::create(QString::fromStdString(testenv::corpusDir() + "/svg/resvg/" + r.file), true);
        ASSERT_NE(dynamic_cast<ImageSvg*>(w->backendObject()), nullptr);
        EXPECT_EQ(w->image(0, 0, 0).size(), r.size);
    }
}

TEST(ImageSvg, HugeViewBoxIsRenderedWithinThePixelLimit)
{
    // The view box is only numbers in the file; the picture must not ask for 32 GB.
    const std::string path = testenv::makeTempDir("svg-huge") + "/huge.svg";
    // 90000 x 45000 is 4,050,000,000 pixels from a file of a few lines. The rectangle fills the
    // whole box, so any point of the reduced picture should be red.
    testenv::writeFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 90000 45000\">"
                             "<rect width=\"90000\" height=\"45000\" fill=\"red\"/></svg>");
    auto w = ImageWrapper::create(QString::fromStdString(path), true);
    auto* svg = dynamic_cast<ImageSvg*>(w->backendObject());
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(svg->frameSize(0), QSize(90000, 45000)) << "the document's own size is still reported";
    const QImage img = w->image(0, 0, 0);
    ASSERT_FALSE(img.isNull());
    // Width is widened to 64 bits before multiplying. For the unreduced size the product would
    // overflow int, and the comparison would mean nothing.
    EXPECT_LE(qint64(img.width()) * img.height(), ImageSvg::kMaxPixels);
    // The reduction keeps the 2:1 shape. The tolerance is for rounding both sides to whole pixels.
    EXPECT_NEAR(double(img.width()) / img.height(), 2.0, 0.01);
    EXPECT_EQ(img.pixel(img.width() / 2, img.height() / 2), qRgb(255, 0, 0));

    // Small boxes and 10240 x 10240 pass unchanged. 20480 x 20480 has four times as many pixels,
    // so each side is halved to 10240. A box without area gives a default QSize, which is invalid.
    struct Row {
        QSize box, expect;
    } rows[] = {{{300, 150}, {300, 150}}, {{10240, 10240}, {10240, 10240}}, {{0, 10}, {}}, {{20480, 20480}, {10240, 10240}}};
    for (const Row& r : rows)
        EXPECT_EQ(ImageSvg::renderSize(r.box), r.expect) << r.box.width();
}
