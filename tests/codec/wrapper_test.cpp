// The wrapper: backend choice, orientation rule, forwarding and file copies.
#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "backends/ImagePixmap.h"
#include "codec/base/ImageBase.h"
#include "codec/ImageWrapper.h"
#include "tests/codec/codec_test_util.h"
#include "tests/wic/wic_test_util.h"

using namespace codectest;

// PNG data is stored under a .jpg name; the wrapper must go by the bytes and report Png.
TEST(ImageWrapper, ContentBeatsSuffix)
{
    const QString dir = tempDir("content");
    const QString path = writePng(dir, QStringLiteral("photo.jpg"), cornerImage(4, 3));
    auto w = ImageWrapper::create(path, true);
    EXPECT_EQ(w->format->id, ImageFormat::Png);
    EXPECT_EQ(w->frameCount(), 1);
    EXPECT_EQ(w->imageSize(0), QSize(4, 3));
    EXPECT_EQ(w->image(0, 0, 0).size(), QSize(4, 3));
}

TEST(ImageWrapper, OrientationRuleTable)
{
    // Expected turn of the stored picture: where the stored top-left corner ends up.
    // 3/4: 180 degrees, 5/6: +90 (clockwise), 7/8: -90; 2, 4, 5, 7 are not mirrored.
    struct Row {
        // 0 and 9 lie outside the EXIF range of 1 to 8 and count as no turn.
        int orientation;
        // True for exactly the rows turned by a quarter, where the 6 x 4 picture becomes 4 x 6.
        bool swaps;
        int angle;
    } rows[] = {{1, false, 0}, {2, false, 0}, {3, false, 180}, {4, false, 180}, {5, true, 90},
                {6, true, 90}, {7, true, -90}, {8, true, -90}, {0, false, 0}, {9, false, 0}};
    const QString dir = tempDir("orient");
    const QString path = writePng(dir, QStringLiteral("c.png"), cornerImage(6, 4));
    for (const Row& r : rows) {
        auto w = ImageWrapper::create(path, true);
        // The orientation is set by hand after loading, so imageSize() and image() have to apply
        // it when they are called, not while the file is read.
        w->orientation = r.orientation;
        EXPECT_EQ(ImageBase::orientationAngle(r.orientation), r.angle);
        const QSize expect = r.swaps ? QSize(4, 6) : QSize(6, 4);
        EXPECT_EQ(w->imageSize(0), expect) << r.orientation;
        EXPECT_EQ(w->imageSize(5), expect) << "out-of-range frame answers the owner's size, swapped";
        const QImage img = w->image(0, 0, 0);
        // The size check is fatal because the corners read below are computed from it.
        ASSERT_EQ(img.size(), expect) << r.orientation;
        // One corner is enough to tell the result. Of the eight possible turns and mirrorings,
        // four keep the size and four swap it, and within each four the stored top-left lands in a
        // different corner.
        const QRgb red = qRgb(255, 0, 0);
        const int W = img.width() - 1, H = img.height() - 1;
        switch (r.angle) {
        case 0:
            EXPECT_EQ(img.pixel(0, 0), red) << r.orientation;
            break;
        case 90:
            EXPECT_EQ(img.pixel(W, 0), red) << r.orientation;
            // Clockwise, the stored top-left moves to the top right, and the stored top-right, the
            // green corner, to the bottom right.
            EXPECT_EQ(img.pixel(W, H), qRgb(0, 255, 0)) << r.orientation;
            break;
        case -90:
            EXPECT_EQ(img.pixel(0, H), red) << r.orientation;
            break;
        case 180:
            EXPECT_EQ(img.pixel(W, H), red) << r.orientation;
            break;
        }
    }
}

TEST(ImageWrapper, CopyFileTo)
{
    const QString dir = tempDir("copy");
    const QString path = writePng(dir, QStringLiteral("src.png"), cornerImage(3, 3));
    auto w = ImageWrapper::create(path, true);
    const QString target = dir + QStringLiteral("/dst.png");
    EXPECT_TRUE(w->copyFileTo(target, false));
    EXPECT_EQ(testenv::readFile(target.toStdString()), testenv::readFile(path.toStdString()));
    // The target gets content unlike the source, so a kept file can be told from a replaced one.
    testenv::writeFile(target.toStdString(), "old");
    EXPECT_FALSE(w->copyFileTo(target, false));
    EXPECT_EQ(testenv::readFile(target.toStdString()), "old") << "an existing target is kept without overwrite";
    EXPECT_TRUE(w->copyFileTo(target, true));
    EXPECT_EQ(testenv::readFile(target.toStdString()), testenv::readFile(path.toStdString()));
}

// A FIFO in a picture's place is refused as a file that cannot be opened, at once: no reader
// may wait on it for a writer.
TEST(ImageWrapper, FifoIsRefusedWithoutWaiting)
{
    const QString fifo = tempDir("fifo") + QStringLiteral("/photo.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer opens it, so create() runs on its
    // own thread and a time limit can catch the wait.
    auto made = std::async(std::launch::async, [&] { return ImageWrapper::create(fifo, true); });
    if (made.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked reader go before failing.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing succeeds if a reader is waiting and fails at once if
        // none is. Closing it gives that reader an end of file. This has to come before FAIL,
        // because the future from std::async waits for its task when destroyed and the test would
        // hang on return.
        if (fd >= 0)
            ::close(fd);
        FAIL() << "the wrapper waited on the FIFO";
    }
    const QSharedPointer<ImageWrapper> w = made.get();
    // Failure is reported inside a wrapper that is not null, so its code can be read.
    ASSERT_TRUE(w);
    EXPECT_EQ(w->failure.code, ImageStatus::CannotOpen);
    EXPECT_TRUE(w->image(0, 0, 0).isNull());
    EXPECT_EQ(w->frameCount(), 0);
}

// Copying over a file refuses a read-only target and never leaves the target missing.
TEST(ImageWrapper, CopyOverwriteRefusesReadOnlyTargetsAndNeverLeavesNone)
{
    auto w = ImageWrapper::create(wictest::pagedTiff(2, {}), true);
    const std::string dir = testenv::makeTempDir("copy");
    const QString target = QString::fromStdString(dir + "/target.tif");
    const QByteArray source = wictest::readBytes(w->path());

    // A read-only target is refused and keeps its content, with or without overwrite.
    ASSERT_TRUE(wictest::writeBytes(target, "old"));
    // Replacing a file by rename needs write access to the directory, not to the file, so these
    // mode bits would not stop a rename by themselves; copyFileTo has to respect them.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    EXPECT_FALSE(w->copyFileTo(target, true));
    EXPECT_FALSE(w->copyFileTo(target, false));
    EXPECT_EQ(wictest::readBytes(target), QByteArray("old"));

    // A writable one is replaced with overwrite only, and is there at every moment.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    EXPECT_FALSE(w->copyFileTo(target, false));
    EXPECT_EQ(wictest::readBytes(target), QByteArray("old"));
    // Both values are shared by the two threads, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    const QByteArray name = QFile::encodeName(target);
    // The watcher calls stat on the target in a tight loop and counts each failure as a moment
    // without the file. It uses name, done and missing by reference, so it must be joined before
    // they go out of scope.
    std::thread watcher([&] {
        struct stat st {};
        while (!done)
            if (::stat(name.constData(), &st) != 0)
                ++missing;
    });
    // Results are collected here and checked after the join. A fatal check inside the loop would
    // leave the test while the thread is still joinable, and destroying it then ends the whole
    // process.
    bool allCopied = true;
    // 400 replacements give the watcher many chances to hit a gap. The copy stands left of &&, so
    // it still runs after an earlier one has failed.
    for (int i = 0; i < 400; ++i)
        allCopied = w->copyFileTo(target, true) && allCopied;
    // This must come before join(), as the watcher loops until it sees the flag.
    done = true;
    watcher.join();
    EXPECT_TRUE(allCopied);
    EXPECT_EQ(missing.load(), 0) << "the target was missing while it was replaced";
    EXPECT_EQ(wictest::readBytes(target), source);
}
