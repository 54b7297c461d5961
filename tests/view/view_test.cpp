// imgkit-view as a host developer reads it: frames and pages with the keys, playback with the
// frames' delays, the picture fitted to the window, the camera metadata in the side panel,
// the next file of the folder, and a file it cannot open said in the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QPainter>
#include <QProcess>
#include <QTreeWidget>

#include "PictureWidget.h"
#include "ViewerWindow.h"
#include "tests/common/fresh_machine.h"

namespace {

QString corpus(const char* rel)
{
    return QString::fromStdString(testenv::corpusDir()) + QLatin1Char('/') + QLatin1String(rel);
}

void press(QWidget& w, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &up);
}

// The picture as the window shows it: the widget's grab inside the picture's rectangle.
QImage shown(ViewerWindow& w)
{
    QApplication::processEvents();
    PictureWidget* p = w.pictureWidget();
    return p->grab(p->pictureRect()).toImage().convertToFormat(QImage::Format_RGB32);
}

QString panelValue(ViewerWindow& w, const QString& name)
{
    const auto items = w.metadataPanel()->findItems(name, Qt::MatchExactly, 0);
    return items.isEmpty() ? QString() : items.first()->text(1);
}

QString writePng(const QString& dir, const QString& name, QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

} // namespace

// An animation plays when opened; three presses of the right arrow pause it and show frame 3,
// at 1:1 the same picture as imgkit-cli's decode of frame 3.
TEST(View, ThreePressesShowFrameThree)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString gif = corpus("gif/pillow/iss634.gif");
    ViewerWindow w({gif});
    w.show();
    ASSERT_GT(w.frameCount(), 4);
    EXPECT_TRUE(w.playing());
    for (int i = 0; i < 3; ++i)
        press(w, Qt::Key_Right);
    EXPECT_FALSE(w.playing());
    EXPECT_EQ(w.currentFrame(), 3);

    const QString out = QString::fromStdString(testenv::makeTempDir("view")) + QStringLiteral("/frame3.png");
    QProcess cli;
    cli.start(QStringLiteral(IMGKIT_CLI), {QStringLiteral("decode"), gif, out, QStringLiteral("--frame"), QStringLiteral("3")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QImage decoded(out);
    ASSERT_FALSE(decoded.isNull());
    // What the window draws on: the decoded frame over the picture area's background.
    QImage expected(decoded.size(), QImage::Format_RGB32);
    expected.fill(w.pictureWidget()->palette().color(QPalette::Window));
    QPainter(&expected).drawImage(0, 0, decoded);
    const QImage got = shown(w);
    ASSERT_EQ(got.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) > 1 || qAbs(qGreen(a) - qGreen(b)) > 1 || qAbs(qBlue(a) - qBlue(b)) > 1)
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    // The comparison tells frames apart: frame 2, one press back, is another picture.
    press(w, Qt::Key_Left);
    EXPECT_EQ(w.currentFrame(), 2);
    EXPECT_NE(shown(w), got);
}

// Frames and pages with each key: Page Down / Page Up, the arrows, Home and End; the ends hold.
TEST(View, KeysPageThroughPages)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    ViewerWindow w({corpus("tiff/pillow/multipage.tiff")});
    ASSERT_EQ(w.frameCount(), 3);
    EXPECT_FALSE(w.playing()); // pages are not an animation
    const struct {
        int key;
        int frame;
    } steps[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 2}, {Qt::Key_PageUp, 1},
                 {Qt::Key_Up, 0},       {Qt::Key_Left, 0},      {Qt::Key_Down, 1},      {Qt::Key_End, 2},
                 {Qt::Key_Home, 0}};
    for (const auto& s : steps) {
        press(w, s.key);
        EXPECT_EQ(w.currentFrame(), s.frame) << "key " << s.key;
    }
    EXPECT_TRUE(w.statusText().contains(QStringLiteral("1 / 3")));
}

// Playback waits each frame's delay before the next one; Space pauses and resumes.
TEST(View, PlaysWithTheFramesDelays)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    ViewerWindow w({corpus("gif/pillow/dispose_none.gif")}); // 1000 ms per frame
    ASSERT_TRUE(w.playing());
    QElapsedTimer clock;
    clock.start();
    while (w.currentFrame() == 0 && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(w.currentFrame(), 1);
    EXPECT_GE(clock.elapsed(), 990);
    press(w, Qt::Key_Space);
    EXPECT_FALSE(w.playing());
    press(w, Qt::Key_Space);
    EXPECT_TRUE(w.playing());
}

// A picture larger than the window is fitted with its aspect kept; a small one stays 1:1.
TEST(View, FitsThePictureToTheWindow)
{
    const QString dir = QString::fromStdString(testenv::makeTempDir("fit"));
    ViewerWindow w({writePng(dir, QStringLiteral("wide.png"), QSize(4000, 1000), Qt::red)});
    w.resize(900, 600);
    w.show();
    QApplication::processEvents();
    const QRect r = w.pictureWidget()->pictureRect();
    const QSize area = w.pictureWidget()->size();
    EXPECT_EQ(r.width(), area.width());
    EXPECT_NEAR(r.height(), area.width() / 4, 1);
    EXPECT_EQ(shown(w).pixel(r.width() / 2, r.height() / 2), QColor(Qt::red).rgb());

    w.openFile(writePng(dir, QStringLiteral("small.png"), QSize(40, 30), Qt::blue));
    EXPECT_EQ(w.pictureWidget()->pictureRect().size(), QSize(40, 30));
}

// The camera metadata of a camera JPEG in the side panel (the values peers read).
TEST(View, ShowsTheCameraMetadata)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    ViewerWindow w({corpus("exif/ianare/Canon_PowerShot_S40.jpg")});
    EXPECT_EQ(panelValue(w, QStringLiteral("Make")), QStringLiteral("Canon"));
    EXPECT_EQ(panelValue(w, QStringLiteral("Model")), QStringLiteral("Canon PowerShot S40"));
    EXPECT_EQ(panelValue(w, QStringLiteral("Date taken")), QStringLiteral("2003-12-14 12:01:44"));
    EXPECT_EQ(panelValue(w, QStringLiteral("Exposure time")), QStringLiteral("1/500 s"));
    EXPECT_EQ(panelValue(w, QStringLiteral("F-number")), QStringLiteral("f/4.9"));
    EXPECT_EQ(panelValue(w, QStringLiteral("Size")), QStringLiteral("480 x 360"));
    // A picture without camera metadata shows its file facts only.
    const QString dir = QString::fromStdString(testenv::makeTempDir("nometa"));
    w.openFile(writePng(dir, QStringLiteral("p.png"), QSize(5, 5), Qt::green));
    EXPECT_TRUE(panelValue(w, QStringLiteral("Make")).isEmpty());
    EXPECT_EQ(panelValue(w, QStringLiteral("Size")), QStringLiteral("5 x 5"));
}

// N and P step through the folder's pictures by name (other files are passed over, the end
// wraps); a file that cannot be opened is said in the window, and the next one opens again.
TEST(View, NextFileOfTheFolderAndFailuresInTheWindow)
{
    const QString dir = QString::fromStdString(testenv::makeTempDir("folder"));
    const QString a = writePng(dir, QStringLiteral("a1.png"), QSize(4, 4), Qt::red);
    const QString b = writePng(dir, QStringLiteral("a2.png"), QSize(4, 4), Qt::green);
    const QString c = writePng(dir, QStringLiteral("a10.png"), QSize(4, 4), Qt::blue); // after a2 by number
    QFile notes(dir + QStringLiteral("/a3.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("notes");
    notes.close();
    QFile broken(dir + QStringLiteral("/a5.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is text, not a PNG");
    broken.close();

    ViewerWindow w({a});
    const QStringList expected = {b, broken.fileName(), c, a, c};
    const int keys[] = {Qt::Key_N, Qt::Key_N, Qt::Key_N, Qt::Key_N, Qt::Key_P};
    for (int i = 0; i < 5; ++i) {
        press(w, keys[i]);
        EXPECT_EQ(w.currentFile().toStdString(), expected[i].toStdString()) << i;
        if (expected[i] == broken.fileName()) {
            EXPECT_TRUE(w.pictureWidget()->picture().isNull());
            EXPECT_TRUE(w.pictureWidget()->message().contains(QStringLiteral("a5.png")));
            EXPECT_EQ(w.frameCount(), 0);
        } else {
            EXPECT_FALSE(w.pictureWidget()->picture().isNull()) << i;
        }
    }
    // A missing file given on the command line.
    ViewerWindow missing({dir + QStringLiteral("/gone.png")});
    EXPECT_TRUE(missing.pictureWidget()->message().contains(QStringLiteral("gone.png")));
    EXPECT_TRUE(missing.pictureWidget()->message().contains(QStringLiteral("no such file")));
}

// On a screen smaller than the window's own 1100x720 (the offscreen screen is 800x600), the
// whole window lies on the screen's available area with its picture, panel and status line,
// also when a long file name fills the status line.
TEST(View, FitsTheWindowToTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (available.width() >= 1100 + 16 && available.height() >= 720 + 48)
        GTEST_SKIP() << "the screen has room for the whole window";
    const QString dir = QString::fromStdString(testenv::makeTempDir("screen"));
    const QString longName = QString(200, QLatin1Char('w')) + QStringLiteral(".png");
    ViewerWindow w({writePng(dir, longName, QSize(3000, 2000), Qt::green)});
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(available.contains(w.frameGeometry())) << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    auto* status = w.findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().startsWith(longName.left(50)));
    for (QWidget* part : {static_cast<QWidget*>(w.pictureWidget()), static_cast<QWidget*>(w.metadataPanel()),
                          static_cast<QWidget*>(status)})
        EXPECT_TRUE(w.rect().contains(part->geometry())) << part->objectName().toStdString();
    EXPECT_GT(w.pictureWidget()->width(), 200);
}
