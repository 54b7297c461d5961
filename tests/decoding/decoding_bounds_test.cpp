// One row per behaviour of the decoding backends at their edges: lazy TIFF paging keeps
// frame i on page i, saving after paging writes the right page and a failed save leaves no
// file, the Qt reader's guard is sized by the reader's own pixel format, copying over a file
// refuses a read-only target and never leaves the target missing, a metafile fits its box
// to the pixel, and a GIF's decoded frames stay within their memory bound.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include "backends/ImageGdi.h"
#include "backends/ImageGif.h"
#include "backends/ImagePixmap.h"
#include "codec/base/ImageFormats.h"
#include "codec/ImageWrapper.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/common/fresh_machine.h"
#include "tests/gdiplus/MetafileWriter.h"
#include "tests/gif/gif_builder.h"
#include "tests/wic/wic_test_util.h"

namespace {

QString fixture(const std::string& name, const QByteArray& bytes)
{
    const QString path = QString::fromStdString(testenv::makeTempDir("rows") + "/" + name);
    EXPECT_TRUE(wictest::writeBytes(path, bytes));
    return path;
}

// A TIFF of n 16 x 12 pages, page i filled with grey i * 4; the pages in `missing` point
// their pixels past the end of the file.
QString pagedTiff(int n, std::initializer_list<int> missing)
{
    QVector<wictest::TiffPage> pages;
    for (int i = 0; i < n; ++i)
        pages.append({16, 12, uint8_t(i * 4), std::find(missing.begin(), missing.end(), i) != missing.end()});
    return fixture("paged.tif", wictest::greyTiff(pages));
}

ImagePixmap* pixmapOf(const QSharedPointer<ImageWrapper>& w) { return dynamic_cast<ImagePixmap*>(w->backendObject()); }

void lazyFrameIsAlwaysItsPage()
{
    auto w = ImageWrapper::create(pagedTiff(45, {2}), true);
    ImagePixmap* p = pixmapOf(w);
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

void savingAfterPagingWritesPageZero()
{
    auto w = ImageWrapper::create(pagedTiff(45, {}), true);
    ImagePixmap* p = pixmapOf(w);
    ASSERT_NE(p, nullptr);
    p->image(6, 0, 0); // drops page 0 from memory
    ASSERT_FALSE(p->isFrameDecoded(0));
    const ImageFormat* png = w->formats->entryAt(ImageFormat::Png);
    const QString out = QString::fromStdString(testenv::makeTempDir("save") + "/page0.png");
    ASSERT_TRUE(p->saveAs(png, out, true));
    const QImage saved(out);
    ASSERT_EQ(saved.size(), QSize(16, 12));
    EXPECT_EQ(saved.pixel(3, 3), qRgb(0, 0, 0));

    // Page 0 cannot be decoded at all: the save fails and leaves nothing behind, and an
    // existing file under that name keeps its content.
    auto broken = ImageWrapper::create(pagedTiff(45, {0}), true);
    ImagePixmap* b = pixmapOf(broken);
    ASSERT_NE(b, nullptr);
    const QString none = QString::fromStdString(testenv::makeTempDir("save") + "/none.png");
    EXPECT_FALSE(b->saveAs(png, none, true));
    EXPECT_FALSE(QFileInfo::exists(none));
    EXPECT_FALSE(b->saveAs(png, out, true));
    EXPECT_EQ(QImage(out).pixel(3, 3), qRgb(0, 0, 0));
}

void qtReaderGuardIsSizedByTheReadersFormat()
{
    // 24000 x 24000 at 1 bit (a 600-dpi A0 scan): 72 MB as the reader holds it, 2.3 GB at
    // 32 bits, so it is read and brought down to screen size.
    const QString path = fixture("a0-scan.png", wictest::hugeMonoPng(24000, 24000));
    ASSERT_LT(QFileInfo(path).size(), 200 * 1024);
    auto w = ImageWrapper::create(path, true);
    ASSERT_EQ(w->frameCount(), 1);
    EXPECT_EQ(w->size, QSize(24000, 24000));
    EXPECT_TRUE(w->downscaled);
    const QImage img = w->image(0, 0, 0);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), img.height());
    EXPECT_LE(qint64(img.width()) * img.height(), ImagePixmap::PixelLimit);
    EXPECT_EQ(qGray(img.pixel(img.width() / 2, img.height() / 2)), 0); // the scan is black

    // Without downscaling it cannot be kept: refused, as before.
    auto full = ImageWrapper::create(path, false);
    EXPECT_EQ(full->frameCount(), 0);
}

void copyOverwriteRefusesReadOnlyAndKeepsTheTarget()
{
    auto w = ImageWrapper::create(pagedTiff(2, {}), true);
    const std::string dir = testenv::makeTempDir("copy");
    const QString target = QString::fromStdString(dir + "/target.tif");
    const QByteArray source = wictest::readBytes(w->path());

    // A read-only target is refused and keeps its content, with or without overwrite.
    ASSERT_TRUE(wictest::writeBytes(target, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    EXPECT_FALSE(w->copyFileTo(target, true));
    EXPECT_FALSE(w->copyFileTo(target, false));
    EXPECT_EQ(wictest::readBytes(target), QByteArray("old"));

    // A writable one is replaced with overwrite only, and is there at every moment.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    EXPECT_FALSE(w->copyFileTo(target, false));
    EXPECT_EQ(wictest::readBytes(target), QByteArray("old"));
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    const QByteArray name = QFile::encodeName(target);
    std::thread watcher([&] {
        struct stat st {};
        while (!done)
            if (::stat(name.constData(), &st) != 0)
                ++missing;
    });
    bool allCopied = true;
    for (int i = 0; i < 400; ++i)
        allCopied = w->copyFileTo(target, true) && allCopied;
    done = true;
    watcher.join();
    EXPECT_TRUE(allCopied);
    EXPECT_EQ(missing.load(), 0) << "the target was missing while it was replaced";
    EXPECT_EQ(wictest::readBytes(target), source);
}

void metafileBoxFitFillsTheLimitingSide()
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
        mfw::Emf e(c.frame);
        mfw::emfSolidBrush(e, 1, 0x0000FF);
        e.rec(mfw::emr::RECTANGLE, {0, 0, c.frame.width() / 10, c.frame.height() / 10});
        auto w = ImageWrapper::create(fixture("box.emf", e.finish()), true);
        ASSERT_NE(dynamic_cast<ImageGdi*>(w->backendObject()), nullptr);
        EXPECT_EQ(w->image(0, c.box.width(), c.box.height()).size(), c.rendered);
    }
}

void gifDecodedFramesStayWithinTheBudget()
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
    auto w = ImageWrapper::create(fixture("huge.gif", QByteArray::fromStdString(bytes)), true);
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
    auto a = ImageWrapper::create(fixture("long.gif", QByteArray::fromStdString(giftest::build(g))), true);
    ImageGif* anim = dynamic_cast<ImageGif*>(a->backendObject());
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->frameCount(), 45);
    for (int k : {10, 20, 30, 40})
        EXPECT_EQ(qRed(anim->image(k, 0, 0).pixel(k, 0)), 255) << k;
    EXPECT_EQ(anim->cachedFrames(), QList<int>({0, 10, 20}));
}

struct Row {
    const char* name;
    void (*check)();
};

const Row kRows[] = {
    {"LazyTiffFrameIsAlwaysItsPage", lazyFrameIsAlwaysItsPage},
    {"SavingAfterPagingWritesPageZeroAndAFailedSaveLeavesNoFile", savingAfterPagingWritesPageZero},
    {"QtReaderGuardIsSizedByTheReadersPixelFormat", qtReaderGuardIsSizedByTheReadersFormat},
    {"CopyOverwriteRefusesReadOnlyTargetsAndNeverLeavesNone", copyOverwriteRefusesReadOnlyAndKeepsTheTarget},
    {"MetafileBoxFitFillsTheLimitingSide", metafileBoxFitFillsTheLimitingSide},
    {"GifDecodedFramesStayWithinTheirBudget", gifDecodedFramesStayWithinTheBudget},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class DecodingBounds : public ::testing::TestWithParam<Row> {};

} // namespace

TEST_P(DecodingBounds, Holds) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(Rows, DecodingBounds, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
