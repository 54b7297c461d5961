// The GIF backend: delays, frame counts, composing with disposal, the keyframe cache, the
// canvas, raw frames against composed ones, damaged files and saving.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "backends/ImageGif.h"
#include "codec/base/ImageFormats.h"
#include "codec/ImageWrapper.h"
#include "tests/common/fresh_machine.h"
#include "gif_builder.h"
#include "tests/wic/wic_test_util.h"

namespace {

const std::vector<uint32_t> kColors = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

struct Loaded {
    QSharedPointer<ImageWrapper> wrapper;
    ImageGif* gif = nullptr;
    QString path;
};

Loaded loadBytes(const std::string& bytes, const std::string& name = "anim.gif")
{
    Loaded l;
    const std::string path = testenv::makeTempDir("gif") + "/" + name;
    EXPECT_TRUE(testenv::writeFile(path, bytes));
    l.path = QString::fromStdString(path);
    l.wrapper = ImageWrapper::create(l.path, true);
    l.gif = dynamic_cast<ImageGif*>(l.wrapper->backendObject());
    return l;
}

Loaded loadGif(const giftest::Gif& g)
{
    return loadBytes(giftest::build(g));
}

giftest::Gif screen(int w, int h)
{
    giftest::Gif g;
    g.width = w;
    g.height = h;
    g.globalTable = kColors;
    return g;
}

TEST(ImageGif, Delays)
{
    giftest::Gif g = screen(4, 4);
    const int stored[] = {0, 7, 250, 1};
    for (int d : stored) {
        giftest::Frame f = giftest::solidFrame(0, 0, 4, 4, 1);
        f.delay = d;
        g.frames.push_back(f);
    }
    giftest::Frame bare = giftest::solidFrame(0, 0, 4, 4, 2);
    bare.control = false; // no graphic control extension: delay 0, disposal 0
    bare.disposal = 2;
    g.frames.push_back(bare);
    Loaded l = loadGif(g);
    ASSERT_TRUE(l.gif);
    ASSERT_EQ(l.gif->frameCount(), 5);
    EXPECT_TRUE(l.gif->isAnimated());
    const int want[] = {100, 70, 2500, 10, 100};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(l.gif->frameDelay(i), want[i]) << i;
    EXPECT_EQ(l.gif->frameDelay(-1), 100);
    EXPECT_EQ(l.gif->frameDelay(5), 100);
    EXPECT_EQ(l.gif->frameDisposal(4), 0);
}

TEST(ImageGif, OneFrame)
{
    giftest::Gif g = screen(3, 2);
    giftest::Frame f = giftest::solidFrame(0, 0, 3, 2, 0);
    f.indices = {0, 1, 2, 3, 2, 1};
    f.transparent = 3;
    g.frames = {f};
    Loaded l = loadGif(g);
    ASSERT_TRUE(l.gif);
    EXPECT_FALSE(l.gif->isAnimated());
    EXPECT_EQ(l.gif->frameCount(), 1);
    EXPECT_EQ(l.wrapper->format->id, ImageFormat::Gif);
    const QImage img = l.wrapper->image(0, 0, 0);
    ASSERT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    const uint32_t want[] = {kRed, kGreen, kBlue, 0, kBlue, kGreen};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(img.pixel(i % 3, i / 3), want[i]) << i;
    EXPECT_EQ(img, l.gif->pixmap(0, 0, 0).toImage().convertToFormat(img.format()));
    EXPECT_TRUE(l.gif->image(1, 0, 0).isNull());
    EXPECT_TRUE(l.gif->image(-1, 0, 0).isNull());
    EXPECT_TRUE(l.gif->image(-10, 0, 0).isNull());
    EXPECT_TRUE(l.gif->pixmap(1, 0, 0).isNull());
    EXPECT_TRUE(l.gif->pixmap(-1, 0, 0).isNull());
}

// Frame 2 sits in its own rectangle with each disposal method; composing frame 3 clears
// that rectangle to transparent only for method 2. Method 3 is not restored.
TEST(ImageGif, DisposalBeforeNextFrame)
{
    for (int disposal : {0, 1, 2, 3}) {
        SCOPED_TRACE(disposal);
        giftest::Gif g = screen(10, 10);
        giftest::Frame f0 = giftest::solidFrame(0, 0, 10, 10, 0);   // red
        giftest::Frame f1 = giftest::solidFrame(0, 0, 4, 4, 1);     // green, top left
        giftest::Frame f2 = giftest::solidFrame(2, 2, 4, 4, 2);     // blue, overlapping
        f2.disposal = disposal;
        giftest::Frame f3 = giftest::solidFrame(8, 8, 2, 2, 3);     // white, elsewhere
        g.frames = {f0, f1, f2, f3};
        Loaded l = loadGif(g);
        ASSERT_TRUE(l.gif);
        const QImage c2 = l.gif->image(2, 0, 0);
        EXPECT_EQ(c2.pixel(3, 3), kBlue);
        EXPECT_EQ(c2.pixel(1, 1), kGreen);
        const QImage c3 = l.gif->image(3, 0, 0);
        EXPECT_EQ(c3.pixel(9, 9), kWhite);
        EXPECT_EQ(c3.pixel(1, 1), kGreen);  // outside frame 2's rectangle
        EXPECT_EQ(c3.pixel(7, 7), kRed);
        const uint32_t inside = disposal == 2 ? 0u : kBlue;
        for (QPoint p : {QPoint(2, 2), QPoint(3, 3), QPoint(5, 5)})
            EXPECT_EQ(c3.pixel(p), inside) << p.x() << "," << p.y();
    }
}

// Thirty frames, frame k paints pixel (k % 10, k / 10): the composed frame n has exactly
// pixels 0..n set, whatever order frames are asked in.
giftest::Gif countingGif(int frames)
{
    giftest::Gif g = screen(10, 10);
    giftest::Frame f0 = giftest::solidFrame(0, 0, 10, 10, 0);
    f0.transparent = 0;
    f0.indices[0] = 1;
    g.frames.push_back(f0);
    for (int k = 1; k < frames; ++k)
        g.frames.push_back(giftest::solidFrame(k % 10, k / 10, 1, 1, uint8_t(1 + k % 3)));
    return g;
}

void expectCounting(const QImage& img, int n)
{
    ASSERT_EQ(img.size(), QSize(10, 10));
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(qAlpha(img.pixel(k % 10, k / 10)) != 0, k <= n) << "frame " << n << " pixel " << k;
}

TEST(ImageGif, KeyframeCache)
{
    Loaded l = loadGif(countingGif(30));
    ASSERT_TRUE(l.gif);
    ASSERT_EQ(l.gif->frameCount(), 30);
    EXPECT_EQ(l.gif->cachedFrames(), QList<int>({0}));

    struct Step {
        int frame;
        int repaints;
        QList<int> cached;
    };
    const Step steps[] = {
        {25, 25, {0}},         // no keyframe 20 yet: from frame 0, nothing cached
        {20, 20, {0, 20}},     // a multiple of ten is kept
        {27, 7, {0, 20}},      // from the kept 20
        {20, 0, {0, 20}},      // straight from the cache
        {29, 2, {0, 20}},      // forward from 27, the frame composed last
        {28, 8, {0, 20}},      // backwards: from the keyframe, never more than 9
        {9, 9, {0, 20}},
        {0, 0, {0, 20}},
        {10, 1, {0, 10, 20}},  // forward from 9
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        const QImage img = l.gif->image(s.frame, 0, 0);
        EXPECT_EQ(l.gif->lastRepaintCount(), s.repaints);
        EXPECT_EQ(l.gif->cachedFrames(), s.cached);
        expectCounting(img, s.frame);
    }
    // Playing forward repaints one frame per step.
    for (int i = 11; i < 20; ++i) {
        expectCounting(l.gif->image(i, 0, 0), i);
        EXPECT_EQ(l.gif->lastRepaintCount(), 1) << i;
    }
    l.gif->image(29, 0, 0);
    EXPECT_EQ(l.gif->lastRepaintCount(), 9);
    // Handing out a composed frame does not let the caller change the cache.
    QImage twenty = l.gif->image(20, 0, 0);
    twenty.fill(0);
    expectCounting(l.gif->image(20, 0, 0), 20);
    expectCounting(l.gif->image(21, 0, 0), 21);
}

TEST(ImageGif, PixmapIsRawFrameImageIsCanvas)
{
    giftest::Gif g = screen(8, 6);
    g.frames = {giftest::solidFrame(0, 0, 8, 6, 0), giftest::solidFrame(3, 4, 2, 1, 2)};
    Loaded l = loadGif(g);
    ASSERT_TRUE(l.gif);
    const QImage raw = l.gif->pixmap(1, 0, 0).toImage();
    EXPECT_EQ(raw.size(), QSize(2, 1));
    EXPECT_EQ(raw.pixel(0, 0), kBlue);
    const QImage composed = l.gif->image(1, 0, 0);
    EXPECT_EQ(composed.size(), QSize(8, 6));
    EXPECT_EQ(composed.pixel(3, 4), kBlue);
    EXPECT_EQ(composed.pixel(0, 0), kRed);
    EXPECT_EQ(l.gif->frameRect(1), QRectF(3, 4, 2, 1));
    EXPECT_EQ(l.gif->frameSize(1), QSize(8, 6));
}

// The canvas is the logical screen with frame 0 at its own place, grown where frame 0
// reaches beyond the screen; later frames outside it are clipped away.
TEST(ImageGif, Canvas)
{
    {
        giftest::Gif g = screen(10, 8);
        g.frames = {giftest::solidFrame(2, 3, 6, 4, 1), giftest::solidFrame(9, 7, 3, 3, 2)};
        Loaded l = loadGif(g);
        ASSERT_TRUE(l.gif);
        const QImage c0 = l.gif->image(0, 0, 0);
        ASSERT_EQ(c0.size(), QSize(10, 8));
        EXPECT_EQ(l.gif->frameSize(0), QSize(10, 8));
        EXPECT_EQ(c0.pixel(2, 3), kGreen);
        EXPECT_EQ(c0.pixel(7, 6), kGreen);
        EXPECT_EQ(c0.pixel(0, 0), 0u);
        EXPECT_EQ(c0.pixel(8, 7), 0u);
        EXPECT_EQ(l.gif->pixmap(0, 0, 0).size(), QSize(6, 4));
        const QImage c1 = l.gif->image(1, 0, 0);
        ASSERT_EQ(c1.size(), QSize(10, 8));
        EXPECT_EQ(c1.pixel(9, 7), kBlue);
        // Outside the frame range the wrapper's size answers: the last frame's own size.
        EXPECT_EQ(l.gif->frameSize(2), QSize(3, 3));
    }
    {
        giftest::Gif g = screen(4, 4);
        g.frames = {giftest::solidFrame(0, 0, 7, 5, 1), giftest::solidFrame(60000, 60000, 2, 2, 2)};
        Loaded l = loadGif(g);
        ASSERT_TRUE(l.gif);
        const QImage c0 = l.gif->image(0, 0, 0);
        EXPECT_EQ(c0.size(), QSize(7, 5));
        EXPECT_EQ(l.gif->image(1, 0, 0), c0);
    }
}

// Sizes named by the file are bounded before anything is allocated: a frame 0 placed far
// out (a canvas of billions of pixels) or a frame above the limit is left out, and the
// frames that fit are shown.
TEST(ImageGif, HugeCanvasOrFrameIsLeftOut)
{
    const giftest::Frame small = giftest::solidFrame(0, 0, 4, 4, 1);
    giftest::Frame farOut = giftest::solidFrame(60000, 60000, 2, 2, 2);
    giftest::Frame tooBig; // 12000 x 10000 named, its pixel data missing
    tooBig.width = 12000;
    tooBig.height = 10000;
    ASSERT_GT(quint64(tooBig.width) * quint64(tooBig.height), ImageGif::PixelLimit);
    giftest::Frame large; // a large picture that is fine, rows missing
    large.width = 4000;
    large.height = 3000;

    struct Case {
        const char* name;
        int screenWidth, screenHeight;
        std::vector<giftest::Frame> frames;
        int kept;
        QSize canvas;
    };
    const Case cases[] = {
        {"frame 0 far out", 4, 4, {farOut, small}, 1, QSize(4, 4)},
        {"frame 0 too big", 4, 4, {tooBig, small, small}, 2, QSize(4, 4)},
        {"screen too big", 20000, 20000, {small}, 0, QSize(0, 0)},
        {"only a far-out frame", 1, 1, {farOut}, 0, QSize(0, 0)},
        {"a large frame", 4, 4, {large, small}, 2, QSize(4000, 3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        giftest::Gif g = screen(c.screenWidth, c.screenHeight);
        g.frames = c.frames;
        Loaded l = loadGif(g);
        ASSERT_TRUE(l.gif);
        EXPECT_EQ(l.wrapper->frameCount(), c.kept);
        const QImage first = l.wrapper->image(0, 0, 0);
        EXPECT_EQ(first.size(), c.canvas); // (0, 0): nothing to show
        if (c.kept && c.canvas == QSize(4, 4)) {
            EXPECT_EQ(first.pixel(3, 3), kGreen);
        }
    }
}

TEST(ImageGif, DamagedFiles)
{
    giftest::Gif g = screen(40, 40);
    g.frames = {giftest::solidFrame(0, 0, 40, 40, 1), giftest::solidFrame(0, 0, 40, 40, 2)};
    const std::string good = giftest::build(g);
    const size_t secondStart = good.rfind("\x21\xF9\x04");

    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
        int frames;
    };
    const Case cases[] = {
        {"complete", good, true, 2},
        {"second frame cut short", good.substr(0, secondStart + 19 + 3 * 256 + 50), true, 2},
        {"second descriptor cut", good.substr(0, secondStart + 12), true, 1},
        {"header only", good.substr(0, 13 + 12), false, 0},
        {"screen cut", good.substr(0, 9), false, 0},
        {"empty file", std::string(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l = loadBytes(c.bytes);
        ASSERT_TRUE(l.gif);
        EXPECT_EQ(l.wrapper->frameCount(), c.frames);
        const QImage first = l.wrapper->image(0, 0, 0);
        EXPECT_EQ(first.isNull(), !c.loads);
        if (c.loads) {
            EXPECT_EQ(first.pixel(20, 39), kGreen);
        }
        if (c.frames == 2) {
            // The cut frame keeps the rows it has; the rest shows frame 0 through.
            const QImage second = l.wrapper->image(1, 0, 0);
            EXPECT_EQ(second.pixel(0, 0), kBlue);
            EXPECT_EQ(second.pixel(39, 39), std::string(c.name) == "complete" ? kBlue : kGreen);
        }
        EXPECT_EQ(l.gif->frameDelay(0), 100);
    }
}

TEST(ImageGif, Saving)
{
    // Frame 0 leaves column 0 of the screen empty: the raw frame and the canvas differ.
    giftest::Gif g = screen(6, 4);
    g.frames = {giftest::solidFrame(1, 0, 5, 4, 0), giftest::solidFrame(1, 1, 2, 2, 2)};
    Loaded l = loadGif(g);
    ASSERT_TRUE(l.gif);
    const ImageFormats& formats = *l.wrapper->formats;
    const std::string dir = testenv::makeTempDir("out");
    const QString png = QString::fromStdString(dir + "/out.png");
    auto premultiplied = [](const QImage& i) { return i.convertToFormat(QImage::Format_ARGB32_Premultiplied); };

    // saveAs writes the raw frame 0.
    EXPECT_TRUE(l.gif->saveAs(formats.entryAt(ImageFormat::Png), png, false));
    EXPECT_FALSE(QFileInfo::exists(png));
    ASSERT_TRUE(l.gif->saveAs(formats.entryAt(ImageFormat::Png), png, true));
    EXPECT_EQ(premultiplied(QImage(png)), premultiplied(l.gif->pixmap(0, 0, 0).toImage()));
    // exportTo writes the composed frame 0; BMP puts white behind transparency.
    const QString exported = QString::fromStdString(dir + "/export.png");
    ASSERT_TRUE(l.gif->exportTo(formats.entryAt(ImageFormat::Png), exported));
    EXPECT_EQ(premultiplied(QImage(exported)), l.gif->image(0, 0, 0));
    const QString bmp = QString::fromStdString(dir + "/export.bmp");
    ASSERT_TRUE(l.gif->exportTo(formats.entryAt(ImageFormat::Bmp), bmp));
    const QImage flat(bmp);
    ASSERT_EQ(flat.size(), QSize(6, 4));
    EXPECT_EQ(flat.pixel(0, 0), kWhite);
    EXPECT_EQ(flat.pixel(1, 0), kRed);
    // GIF itself is not writable.
    EXPECT_FALSE(l.gif->saveAs(formats.entryAt(ImageFormat::Gif), QString::fromStdString(dir + "/out.gif"), true));
    EXPECT_FALSE(l.gif->isEditable(true));
    EXPECT_TRUE(l.gif->isEditable(false));

    // The SVG target copies the unmodified file; its own path needs no copy; a name that
    // differs only in case is another file here and gets the copy.
    const ImageFormat* svg = formats.entryAt(ImageFormat::Svg);
    const QString copy = QString::fromStdString(dir + "/copy.svg");
    ASSERT_TRUE(l.gif->saveAs(svg, copy, true));
    EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(l.path).size());
    EXPECT_TRUE(l.gif->saveAs(svg, l.path, true));
    const QString upper = QFileInfo(l.path).absolutePath() + "/ANIM.GIF";
    EXPECT_TRUE(l.gif->saveAs(svg, upper, true));
    EXPECT_TRUE(QFileInfo::exists(upper));
    l.wrapper->setModified(true);
    EXPECT_FALSE(l.gif->saveAs(svg, copy, true));
}

// The wrapper picks this backend for the gif suffix in any letter case.
TEST(ImageGif, WrapperCreatesBackendBySuffix)
{
    giftest::Gif g = screen(2, 2);
    g.frames = {giftest::solidFrame(0, 0, 2, 2, 1)};
    Loaded l = loadBytes(giftest::build(g), "IMAGE.GIF");
    ASSERT_TRUE(l.gif);
    EXPECT_EQ(l.wrapper->image(0, 0, 0).pixel(1, 1), kGreen);
    EXPECT_EQ(l.wrapper->imageSize(0), QSize(2, 2));
}

} // namespace

// A GIF's decoded frames and keyframes stay within their memory budget.
TEST(ImageGif, DecodedFramesStayWithinTheirBudget)
{
    // 164 bytes naming six 10240 x 10240 frames without their pixels: frame 0 (400 MiB) is
    // kept, the others would take the frames beyond the budget.
    giftest::Gif huge;
    huge.width = 10240;
    huge.height = 10240;
    huge.globalTable = {0x000000, 0xFFFFFF};
    for (int i = 0; i < 6; ++i) {
        giftest::Frame f;
        f.width = 10240;
        f.height = 10240;
        huge.frames.push_back(f);
    }
    const std::string bytes = giftest::build(huge);
    ASSERT_LT(bytes.size(), 200u);
    auto w = ImageWrapper::create(wictest::writeFixture("huge.gif", QByteArray::fromStdString(bytes)), true);
    ImageGif* gif = dynamic_cast<ImageGif*>(w->backendObject());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->frameCount(), 1);
    EXPECT_EQ(gif->image(0, 0, 0).size(), QSize(10240, 10240));
    w.reset();

    // Keyframes count against the same budget: a 64 MiB canvas leaves room for three.
    giftest::Gif g;
    g.width = 4096;
    g.height = 4096;
    g.globalTable = {0x000000, 0xFF0000};
    giftest::Frame first;
    first.width = 4096;
    first.height = 4096;
    g.frames.push_back(first);
    for (int i = 1; i < 45; ++i)
        g.frames.push_back(giftest::solidFrame(i, 0, 1, 1, 1));
    auto a = ImageWrapper::create(wictest::writeFixture("long.gif", QByteArray::fromStdString(giftest::build(g))), true);
    ImageGif* anim = dynamic_cast<ImageGif*>(a->backendObject());
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->frameCount(), 45);
    for (int k : {10, 20, 30, 40})
        EXPECT_EQ(qRed(anim->image(k, 0, 0).pixel(k, 0)), 255) << k;
    EXPECT_EQ(anim->cachedFrames(), QList<int>({0, 10, 20}));
}
