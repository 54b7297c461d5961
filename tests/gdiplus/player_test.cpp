// The metafile players: bounds from the headers, mapping, objects, shapes, paths, clipping,
// text, bitmaps, and malformed input that must give a result and never a crash.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <functional>
#include <limits>
#include <memory>
#include <vector>
#include <cmath>

#include "platform/gdiplus/Metafile.h"
#include "platform/gdiplus/gdiplus.h"
#include "tests/common/fresh_machine.h"
#include "tests/gdiplus/MetafileWriter.h"

using namespace mfw;
using gdiplus::Metafile;

namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;

// Renders a metafile at its natural size (or w x h) on transparent pixels.
QImage render(const QByteArray& bytes, int w = 0, int h = 0, int* playResult = nullptr)
{
    std::unique_ptr<Metafile> mf;
    if (Metafile::parse(bytes, mf) != Metafile::Ok)
        return QImage();
    QRectF b = mf->bounds();
    QImage img(w ? w : int(b.width()), h ? h : int(b.height()), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    int rc = mf->play(p, QRectF(0, 0, img.width(), img.height()), b);
    if (playResult)
        *playResult = rc;
    return img;
}

QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y); }
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60 && qAlpha(c) > 200; }
bool isBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60 && qAlpha(c) > 200; }
bool isClear(QRgb c) { return qAlpha(c) == 0; }

// A 100 x 100 pixel EMF (frame 10 mm at 10 px/mm) that fills rect (logical) in red after
// the setup records.
QByteArray emfRect(std::function<void(Emf&)> setup, QRect rect)
{
    Emf e(QRect(0, 0, 1000, 1000));
    setup(e);
    emfSolidBrush(e, 1, kRed);
    e.rec(emr::RECTANGLE, {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
    return e.finish();
}

} // namespace

TEST(MetafileBounds, HeadersGiveFloatBounds)
{
    std::unique_ptr<Metafile> mf;
    // EMF: frame 1006 x 509 hundredths of a mm at 10 px/mm = 100.6 x 50.9 pixels.
    ASSERT_EQ(Metafile::parse(Emf(QRect(0, 0, 1006, 509)).finish(), mf), Metafile::Ok);
    EXPECT_EQ(mf->kind(), Metafile::Kind::Emf);
    EXPECT_NEAR(mf->bounds().width(), 100.6, 1e-6);
    EXPECT_NEAR(mf->bounds().height(), 50.9, 1e-6);
    // The frame's origin is kept: a frame at 2 mm starts at pixel 20.
    ASSERT_EQ(Metafile::parse(Emf(QRect(200, 300, 1000, 500)).finish(), mf), Metafile::Ok);
    EXPECT_NEAR(mf->bounds().x(), 20, 1e-6);
    EXPECT_NEAR(mf->bounds().y(), 30, 1e-6);
    // Placeable WMF: 1440 x 720 units at 1440 per inch = 96 x 48 pixels.
    ASSERT_EQ(Metafile::parse(Wmf(QRect(0, 0, 1440, 720), 1440).finish(), mf), Metafile::Ok);
    EXPECT_EQ(mf->kind(), Metafile::Kind::PlaceableWmf);
    EXPECT_NEAR(mf->bounds().width(), 96, 1e-6);
    EXPECT_NEAR(mf->bounds().height(), 48, 1e-6);
    // WMF without placeable header: the window it sets, at 1440 units per inch.
    Wmf plain(QRect(), 0, 4, false);
    plain.rec(meta::SETWINDOWORG, {0, 0}).rec(meta::SETWINDOWEXT, {1440, 2880});
    ASSERT_EQ(Metafile::parse(plain.finish(), mf), Metafile::Ok);
    EXPECT_EQ(mf->kind(), Metafile::Kind::Wmf);
    EXPECT_NEAR(mf->bounds().width(), 192, 1e-6);
    EXPECT_NEAR(mf->bounds().height(), 96, 1e-6);
    // No window at all: measured from what it draws, one unit per pixel.
    Wmf bare(QRect(), 0, 4, false);
    bare.rec(meta::RECTANGLE, {40, 70, 10, 10});
    ASSERT_EQ(Metafile::parse(bare.finish(), mf), Metafile::Ok);
    EXPECT_NEAR(mf->bounds().width(), 70, 1.5);
    EXPECT_NEAR(mf->bounds().height(), 40, 1.5);
}

TEST(MetafileBounds, RejectsWhatIsNoMetafile)
{
    std::unique_ptr<Metafile> mf;
    EXPECT_EQ(Metafile::parse(QByteArray("short"), mf), Metafile::TooShort);
    EXPECT_EQ(Metafile::parse(QByteArray(64, 'x'), mf), Metafile::UnknownFormat);
    QByteArray emf = Emf(QRect(0, 0, 100, 100)).finish();
    QByteArray noDevice = emf;
    memset(noDevice.data() + 72, 0, 16); // zero device size and millimetres
    EXPECT_EQ(Metafile::parse(noDevice, mf), Metafile::BadHeader);
    QByteArray badHeader = emf;
    badHeader[4] = char(200); // header longer than the file
    badHeader[5] = char(200);
    EXPECT_EQ(Metafile::parse(badHeader, mf), Metafile::BadHeader);
    QByteArray emptyBox = Wmf(QRect(0, 0, 0, 100), 1440).finish();
    EXPECT_EQ(Metafile::parse(emptyBox, mf), Metafile::BadHeader);
    EXPECT_FALSE(mf);
}

TEST(MetafileMapping, TransformsPlaceTheDrawing)
{
    // Each case draws a red rectangle that must cover the pixel block 25..74 x 25..74 of the
    // 100 x 100 output and leave the corner (5, 5) clear.
    struct Case {
        const char* name;
        std::function<void(Emf&)> setup;
        QRect rect;
    };
    const Case cases[] = {
        {"device units", [](Emf&) {}, QRect(25, 25, 50, 50)},
        {"anisotropic window onto viewport",
         [](Emf& e) {
             e.rec(emr::SETMAPMODE, {8});
             e.rec(emr::SETWINDOWORGEX, {0, 0});
             e.rec(emr::SETWINDOWEXTEX, {1000, 2000});
             e.rec(emr::SETVIEWPORTEXTEX, {100, 100});
         },
         QRect(250, 500, 500, 1000)},
        {"low metric, y up",
         [](Emf& e) {
             e.rec(emr::SETMAPMODE, {2}); // 0.1 mm units at 10 px/mm: 1 unit = 1 px, y flipped
             e.rec(emr::SETVIEWPORTORGEX, {0, 100});
         },
         QRect(25, 25, 50, 50)},
        {"world transform scales by two",
         [](Emf& e) {
             QByteArray x;
             putF(x, 2), putF(x, 0), putF(x, 0), putF(x, 2), putF(x, 0), putF(x, 0);
             e.raw(emr::SETWORLDTRANSFORM, x);
         },
         QRect(12, 12, 25, 25)},
        {"window origin shifts",
         [](Emf& e) {
             e.rec(emr::SETMAPMODE, {8});
             e.rec(emr::SETWINDOWORGEX, {100, 100});
             e.rec(emr::SETWINDOWEXTEX, {100, 100});
             e.rec(emr::SETVIEWPORTEXTEX, {100, 100});
         },
         QRect(125, 125, 50, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = render(emfRect(c.setup, c.rect));
        ASSERT_EQ(img.size(), QSize(100, 100));
        EXPECT_TRUE(isRed(at(img, 30, 30)));
        EXPECT_TRUE(isRed(at(img, 70, 70)));
        EXPECT_TRUE(isClear(at(img, 5, 5)));
        EXPECT_TRUE(isClear(at(img, 90, 90)));
    }
}

TEST(MetafileMapping, PlayScalesIntoTheDestination)
{
    QByteArray emf = emfRect([](Emf&) {}, QRect(0, 0, 50, 100)); // left half
    QImage big = render(emf, 400, 200);
    EXPECT_TRUE(isRed(at(big, 10, 100)));
    EXPECT_TRUE(isRed(at(big, 190, 100)));
    EXPECT_TRUE(isClear(at(big, 210, 100)));
}

TEST(MetafilePlayers, ObjectsSaveRestoreAndClipping)
{
    Emf e(QRect(0, 0, 1000, 1000));
    emfSolidBrush(e, 1, kRed);
    e.rec(emr::CREATEBRUSHINDIRECT, {2, 0, kBlue, 0});
    e.rec(emr::SAVEDC, {});
    e.rec(emr::SELECTOBJECT, {2});
    e.rec(emr::INTERSECTCLIPRECT, {0, 0, 50, 100});
    e.rec(emr::RECTANGLE, {0, 0, 100, 50}); // blue, clipped to the left half
    e.rec(emr::RESTOREDC, {-1});            // red brush and no clip again
    e.rec(emr::RECTANGLE, {0, 50, 100, 100});
    e.rec(emr::EXCLUDECLIPRECT, {40, 0, 60, 100});
    e.rec(emr::DELETEOBJECT, {1});
    e.rec(emr::SELECTOBJECT, {1}); // deleted: the red brush stays selected
    e.rec(emr::SELECTOBJECT, {999}); // outside the table: ignored
    e.rec(emr::RECTANGLE, {0, 0, 100, 10});
    QImage img = render(e.finish());
    EXPECT_TRUE(isBlue(at(img, 25, 25)));
    EXPECT_TRUE(isClear(at(img, 75, 25)));
    EXPECT_TRUE(isRed(at(img, 75, 75)));
    EXPECT_TRUE(isRed(at(img, 20, 5)));
    EXPECT_TRUE(isClear(at(img, 50, 5)));
}

TEST(MetafilePlayers, PathsAndSixteenBitPoints)
{
    Emf e(QRect(0, 0, 1000, 1000));
    emfSolidBrush(e, 1, kRed);
    e.rec(emr::BEGINPATH, {});
    QByteArray poly;
    put32(poly, 0), put32(poly, 0), put32(poly, 100), put32(poly, 100); // bounds
    put32(poly, 4);
    for (int v : {10, 10, 90, 10, 90, 40, 10, 40})
        put16(poly, v);
    e.raw(emr::POLYGON16, poly);
    e.rec(emr::ENDPATH, {});
    e.rec(emr::FILLPATH, {});
    // A clip path from a second path bracket, then a full fill: only inside it is blue.
    e.rec(emr::BEGINPATH, {});
    e.rec(emr::ELLIPSE, {40, 50, 100, 100});
    e.rec(emr::ENDPATH, {});
    e.rec(emr::SELECTCLIPPATH, {5});
    e.rec(emr::CREATEBRUSHINDIRECT, {2, 0, kBlue, 0});
    e.rec(emr::SELECTOBJECT, {2});
    e.rec(emr::RECTANGLE, {0, 0, 100, 100});
    QImage img = render(e.finish());
    EXPECT_TRUE(isRed(at(img, 50, 25)));
    EXPECT_TRUE(isClear(at(img, 50, 45)));
    EXPECT_TRUE(isBlue(at(img, 70, 75)));
    EXPECT_TRUE(isClear(at(img, 42, 52)));
    EXPECT_TRUE(isClear(at(img, 20, 75)));
}

TEST(MetafilePlayers, StretchDibitsDecodesEveryDepth)
{
    // A 2 x 1 bitmap, red then blue, in each depth, stretched over the whole picture.
    struct Case {
        int bpp;
        std::initializer_list<uint32_t> table;
        QByteArray bits;
    };
    auto bytes = [](std::initializer_list<int> v) {
        QByteArray b;
        for (int x : v)
            b.append(char(x));
        return b;
    };
    const Case cases[] = {
        {1, {0x00FF0000, 0x000000FF}, bytes({0x40, 0, 0, 0})},
        {4, {0x00FF0000, 0x000000FF}, bytes({0x01, 0, 0, 0})},
        {8, {0x00FF0000, 0x000000FF}, bytes({0, 1, 0, 0})},
        {24, {}, bytes({0, 0, 255, 255, 0, 0, 0, 0})},
        {32, {}, bytes({0, 0, 255, 0, 255, 0, 0, 0})},
    };
    // The same picture as an embedded PNG (BI_PNG, the size in biSizeImage).
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(255, 0, 0));
    two.setPixel(1, 0, qRgb(0, 0, 255));
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        two.save(&buf, "PNG");
    }
    QByteArray pngInfo = dibInfo(2, 1, 0);
    pngInfo[16] = 5;
    for (int i = 0; i < 4; ++i)
        pngInfo[20 + i] = char((png.size() >> (8 * i)) & 0xFF);
    struct Blob {
        std::string name;
        QByteArray info, bits;
    };
    std::vector<Blob> blobs;
    for (const Case& c : cases)
        blobs.push_back({std::to_string(c.bpp) + " bits", dibInfo(2, 1, c.bpp, c.table), c.bits});
    blobs.push_back({"png", pngInfo, png});
    for (const Blob& c : blobs) {
        SCOPED_TRACE(c.name);
        QByteArray info = c.info;
        Emf e(QRect(0, 0, 1000, 1000));
        QByteArray rec;
        put32(rec, 0), put32(rec, 0), put32(rec, 100), put32(rec, 100); // bounds
        put32(rec, 0), put32(rec, 0);                                   // dest
        put32(rec, 0), put32(rec, 0), put32(rec, 2), put32(rec, 1);     // source
        const int offBmi = 8 + 72;
        put32(rec, offBmi), put32(rec, info.size());
        put32(rec, offBmi + info.size()), put32(rec, c.bits.size());
        put32(rec, 0);          // DIB_RGB_COLORS
        put32(rec, 0x00CC0020); // SRCCOPY
        put32(rec, 100), put32(rec, 100);
        rec.append(info).append(c.bits);
        e.raw(emr::STRETCHDIBITS, rec);
        QImage img = render(e.finish());
        EXPECT_TRUE(isRed(at(img, 20, 50)));
        EXPECT_TRUE(isBlue(at(img, 80, 50)));
    }
}

TEST(MetafilePlayers, WmfShapesObjectsAndText)
{
    Wmf w(QRect(0, 0, 1000, 1000), 960, 3); // 100 x 100 pixels, three object slots
    w.rec(meta::SETWINDOWORG, {0, 0}).rec(meta::SETWINDOWEXT, {1000, 1000});
    w.rec(meta::CREATEPENINDIRECT, {5, 0, 0, 0, 0}); // null pen -> slot 0
    w.rec(meta::SELECTOBJECT, {0});
    w.rec(meta::CREATEBRUSHINDIRECT, {0, int(kBlue & 0xFFFF), int(kBlue >> 16), 0}); // slot 1
    w.rec(meta::SELECTOBJECT, {1});
    w.rec(meta::ELLIPSE, {1000, 500, 0, 0}); // bottom, right, top, left: the left half
    w.rec(meta::DELETEOBJECT, {1});
    w.rec(meta::CREATEBRUSHINDIRECT, {0, int(kRed), 0, 0}); // reuses slot 1
    w.rec(meta::CREATEBRUSHINDIRECT, {0, 0, 0, 0});         // slot 2
    w.rec(meta::CREATEBRUSHINDIRECT, {0, 0, 0, 0});         // table full: ignored
    w.rec(meta::SELECTOBJECT, {1});
    w.rec(meta::RECTANGLE, {300, 1000, 0, 600});
    w.rec(meta::SELECTOBJECT, {7}); // outside the table
    // Black text, transparent background, in the lower right quarter.
    QByteArray font;
    put16(font, -200);
    for (int i = 0; i < 4; ++i)
        put16(font, 0);
    put16(font, 0);
    font.append(QByteArray(8, '\0')).append("Arial").append(QByteArray(27, '\0'));
    w.raw(meta::CREATEFONTINDIRECT, font); // table full: ignored
    w.rec(meta::DELETEOBJECT, {2});
    w.raw(meta::CREATEFONTINDIRECT, font); // the freed slot 2
    w.rec(meta::SELECTOBJECT, {2});
    w.rec(meta::SETBKMODE, {1});
    w.rec(meta::SETTEXTCOLOR, {0, 0});
    QByteArray text;
    put16(text, 4);
    text.append("WWWW");
    put16(text, 700), put16(text, 550); // y, x
    w.raw(meta::TEXTOUT, text);
    QImage img = render(w.finish());
    ASSERT_EQ(img.size(), QSize(100, 100));
    EXPECT_TRUE(isBlue(at(img, 25, 50)));
    EXPECT_TRUE(isClear(at(img, 2, 2)));
    EXPECT_TRUE(isRed(at(img, 80, 15)));
    int dark = 0, darkElsewhere = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x) {
            QRgb c = img.pixel(x, y);
            bool d = qAlpha(c) > 128 && qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80;
            (y >= 65 && y < 95 ? dark : darkElsewhere) += d;
        }
    EXPECT_GT(dark, 30);
    EXPECT_EQ(darkElsewhere, 0);
}

TEST(MetafileRobustness, MalformedRecordsGiveAResult)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    auto emf = [](std::function<void(Emf&)> f) {
        Emf e(QRect(0, 0, 1000, 1000), QSize(1000, 1000), QSize(100, 100), 4);
        f(e);
        return e.finish();
    };
    QByteArray lying = emf([](Emf& e) { e.rec(emr::RECTANGLE, {0, 0, 10, 10}); });
    lying[108 + 4] = char(0xF0); // record size far past the end: the file is cut there
    std::unique_ptr<Metafile> cut;
    EXPECT_EQ(Metafile::parse(lying, cut), Metafile::Truncated);
    QByteArray tiny = emf([](Emf& e) { e.rec(emr::RECTANGLE, {0, 0, 10, 10}); });
    tiny[108 + 4] = 4; // record size below the minimum
    const Case cases[] = {
        {"record size too small", tiny},
        {"point count overflows", emf([](Emf& e) { e.rec(emr::POLYLINE, {0, 0, 1, 1, 0x40000000, 1, 2}); })},
        {"16-bit count overflows", emf([](Emf& e) { e.rec(emr::POLYLINE16, {0, 0, 1, 1, int64_t(0xFFFFFFFFu), 1}); })},
        {"object index outside the table",
         emf([](Emf& e) {
             e.rec(emr::CREATEPEN, {1000000, 0, 1, 0, 0});
             e.rec(emr::SELECTOBJECT, {int64_t(0x7FFFFFFF)});
             e.rec(emr::DELETEOBJECT, {int64_t(0xFFFFFFFF)});
         })},
        {"huge extents and coordinates",
         emf([](Emf& e) {
             e.rec(emr::SETMAPMODE, {8});
             e.rec(emr::SETWINDOWEXTEX, {1, 1});
             e.rec(emr::SETVIEWPORTEXTEX, {0x7FFFFFFF, 0x7FFFFFFF});
             e.rec(emr::ELLIPSE, {-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF});
             e.rec(emr::RECTANGLE, {0, 0, 0x7FFFFFFF, 0x7FFFFFFF});
         })},
        {"non-finite world transform",
         emf([](Emf& e) {
             QByteArray x;
             putF(x, std::numeric_limits<float>::infinity()), putF(x, 0), putF(x, 0), putF(x, NAN);
             putF(x, 0), putF(x, 0);
             e.raw(emr::SETWORLDTRANSFORM, x);
             e.rec(emr::RECTANGLE, {0, 0, 10, 10});
         })},
        {"deep save nesting",
         emf([](Emf& e) {
             for (int i = 0; i < 5000; ++i)
                 e.rec(emr::SAVEDC, {});
             e.rec(emr::RESTOREDC, {-100000});
             e.rec(emr::RESTOREDC, {int64_t(0x80000000u)});
             for (int i = 0; i < 5000; ++i)
                 e.rec(emr::RESTOREDC, {-1});
         })},
        {"bitmap larger than its data",
         emf([](Emf& e) {
             QByteArray info = dibInfo(60000, 60000, 24);
             QByteArray rec;
             for (int i = 0; i < 10; ++i)
                 put32(rec, 0);
             put32(rec, 80), put32(rec, info.size()), put32(rec, 80 + info.size()), put32(rec, 4);
             put32(rec, 0), put32(rec, 0x00CC0020), put32(rec, 100), put32(rec, 100);
             rec.append(info).append("abcd");
             e.raw(emr::STRETCHDIBITS, rec);
         })},
        {"text with a string offset outside",
         emf([](Emf& e) {
             QByteArray t;
             for (int i = 0; i < 7; ++i)
                 put32(t, 0);
             put32(t, 10), put32(t, 10), put32(t, 0x7FFFFFF0), put32(t, 0x7FFFFFF0), put32(t, 0);
             for (int i = 0; i < 4; ++i)
                 put32(t, 0);
             put32(t, 0x7FFFFFF0);
             e.raw(emr::EXTTEXTOUTW, t);
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int rc = -1;
        QImage img = render(c.bytes, 0, 0, &rc);
        EXPECT_EQ(img.size(), QSize(100, 100));
        EXPECT_GE(rc, 0);
    }
    // Truncation at every length: each prefix parses or fails cleanly.
    QByteArray full = emf([](Emf& e) {
        emfSolidBrush(e, 1, kRed);
        e.rec(emr::RECTANGLE, {0, 0, 10, 10});
    });
    for (int n = 0; n < full.size(); n += 3)
        render(full.left(n), 20, 20);
    Wmf w(QRect(0, 0, 100, 100), 96, 2);
    w.rec(meta::POLYGON, {30000, 1, 1});              // count past the record
    w.rec(meta::SELECTOBJECT, {40000});
    w.rec(meta::RESTOREDC, {-32768});
    QByteArray wmf = w.finish();
    for (int n = 0; n <= wmf.size(); n += 2)
        render(wmf.left(n), 20, 20);
}

TEST(MetafileCorpus, EveryFileLoadsAndDraws)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const std::string dir = testenv::corpusDir() + "/metafile";
    // Bounds of the placeable files follow from their headers (SOURCES.md).
    struct Row {
        const char* file;
        int width, height;
    };
    const Row rows[] = {
        {"pillow/drawing.wmf", 109, 109},       // 1369 units at 1200 per inch
        {"libwmf/fulltest.wmf", 1056, 816},     // 27940 x 21590 at 2540
        {"pillow/drawing.emf", 1369, 1369},     // 28.99 mm at 1200 dpi reference
        {"wmf2svg/fulltest.emf", 1059, 792},
        {"libemf2svg/test-001.emf", 562, 421},
        {"libwmf/formula1.wmf", 222, 41},
        {"libwmf/p0000001.wmf", 320, 119},      // no placeable header: its window
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        std::unique_ptr<Metafile> mf;
        ASSERT_EQ(Metafile::loadFile(QString::fromStdString(dir + "/" + r.file), mf), Metafile::Ok);
        EXPECT_EQ(int(mf->bounds().width()), r.width);
        EXPECT_EQ(int(mf->bounds().height()), r.height);
        QImage img = render(mf->data(), 200, 200);
        int drawn = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                drawn += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(drawn, 100);
    }
    // The damaged file still loads (its header is whole) and plays to a result.
    std::unique_ptr<Metafile> bad;
    ASSERT_EQ(Metafile::loadFile(QString::fromStdString(dir + "/libemf2svg/bad_corrupted_2014-12-02-215400.emf"), bad),
              Metafile::Ok);
    EXPECT_FALSE(render(bad->data(), 50, 50).isNull());
}

namespace {

// The box of dark (text-coloured) pixels of an image; null when there are none.
QRect darkBox(const QImage& img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QRgb c = img.pixel(x, y);
            if (qAlpha(c) > 128 && qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

QByteArray emfText(uint32_t align, const QString& s, bool withDx)
{
    Emf e(QRect(0, 0, 2000, 1000)); // 200 x 100 pixels
    QByteArray f;
    for (int v : {1, -30, 0, 0, 0, 400})
        put32(f, v);
    f.append(QByteArray(8, '\0'));
    for (QChar c : QStringLiteral("Arial"))
        put16(f, c.unicode());
    f.append(QByteArray(64 - 10, '\0'));
    e.raw(emr::EXTCREATEFONTINDIRECTW, f);
    e.rec(emr::SELECTOBJECT, {1});
    e.rec(emr::SETBKMODE, {1});
    e.rec(emr::SETTEXTALIGN, {align});
    QByteArray t;
    for (int v : {0, 0, 0, 0, 1})
        put32(t, v);
    putF(t, 1), putF(t, 1);
    const int offString = 8 + 68;
    const int offDx = withDx ? offString + 2 * s.size() + (s.size() % 2 ? 2 : 0) : 0;
    for (int v : {100, 50, int(s.size()), offString, 0, 0, 0, 0, 0, offDx})
        put32(t, v);
    for (QChar c : s)
        put16(t, c.unicode());
    if (s.size() % 2)
        put16(t, 0);
    if (withDx)
        for (int i = 0; i < s.size(); ++i)
            put32(t, 20);
    e.raw(emr::EXTTEXTOUTW, t);
    return e.finish();
}

// One EXTTEXTOUTW of 16-bit units (characters, or glyph numbers with ETO_GLYPH_INDEX 0x10)
// at (20, 20), top-left aligned, in a font of the given face and height on a 200 x 100 picture.
QByteArray emfUnits(const QString& face, int height, const QVector<quint32>& units, uint32_t options)
{
    Emf e(QRect(0, 0, 2000, 1000));
    QByteArray f;
    for (int v : {1, height, 0, 0, 0, 400})
        put32(f, v);
    f.append(QByteArray(8, '\0'));
    for (QChar c : face)
        put16(f, c.unicode());
    f.append(QByteArray(64 - 2 * face.size(), '\0'));
    e.raw(emr::EXTCREATEFONTINDIRECTW, f);
    e.rec(emr::SELECTOBJECT, {1});
    e.rec(emr::SETBKMODE, {1});
    QByteArray t;
    for (int v : {0, 0, 0, 0, 1})
        put32(t, v);
    putF(t, 1), putF(t, 1);
    for (int64_t v : std::initializer_list<int64_t>{20, 20, units.size(), 8 + 68, options, 0, 0, 0, 0, 0})
        put32(t, v);
    for (quint32 u : units)
        put16(t, int(u));
    e.raw(emr::EXTTEXTOUTW, t);
    return e.finish();
}

int darkCount(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QRgb c = img.pixel(x, y);
            n += qAlpha(c) > 128 && qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100;
        }
    return n;
}

} // namespace

// Text given as glyph numbers is drawn with the selected face's glyphs of those numbers, at
// the sizes drawn from glyph bitmaps and above them; numbers outside the face draw nothing.
TEST(MetafilePlayers, GlyphNumberTextDrawsTheFacesGlyphs)
{
    const QString face = QStringLiteral("DejaVu Sans");
    const QString word = QStringLiteral("HIH");
    QVector<quint32> chars;
    for (QChar c : word)
        chars.append(c.unicode());
    for (int height : {-30, -90}) {
        SCOPED_TRACE(height);
        QFont font(face);
        font.setPixelSize(-height);
        const QVector<quint32> glyphs = QRawFont::fromFont(font).glyphIndexesForString(word);
        ASSERT_EQ(glyphs.size(), word.size());
        const QImage byChar = render(emfUnits(face, height, chars, 0));
        const QImage byGlyph = render(emfUnits(face, height, glyphs, 0x10));
        const QRect want = darkBox(byChar), got = darkBox(byGlyph);
        ASSERT_FALSE(want.isNull());
        EXPECT_NEAR(got.left(), want.left(), 1);
        EXPECT_NEAR(got.right(), want.right(), 1);
        EXPECT_NEAR(got.top(), want.top(), 1);
        EXPECT_NEAR(got.bottom(), want.bottom(), 1);
        EXPECT_NEAR(darkCount(byGlyph), darkCount(byChar), darkCount(byChar) / 10);
        // The same numbers read as characters are other characters.
        EXPECT_NE(darkBox(render(emfUnits(face, height, glyphs, 0))), want);
    }
    // A number beyond the face's glyphs: the whole text is left out.
    QFont font(face);
    font.setPixelSize(30);
    QVector<quint32> beyond = QRawFont::fromFont(font).glyphIndexesForString(word);
    beyond[1] = 0xFFFF;
    EXPECT_TRUE(darkBox(render(emfUnits(face, -30, beyond, 0x10))).isNull());
    // A face that is not installed: its numbers would pick other glyphs of the substitute,
    // so the text is left out (the same numbers as characters still draw).
    const QString absent = QStringLiteral("Imgkit Absent Face");
    ASSERT_FALSE(darkBox(render(emfUnits(absent, -30, chars, 0))).isNull());
    EXPECT_TRUE(darkBox(render(emfUnits(absent, -30, QRawFont::fromFont(font).glyphIndexesForString(word), 0x10))).isNull());
}

TEST(MetafilePlayers, TextAlignmentAroundTheReferencePoint)
{
    // Reference point (100, 50); TA_LEFT 0, TA_RIGHT 2, TA_CENTER 6; TA_TOP 0, TA_BOTTOM 8,
    // TA_BASELINE 24.
    struct Case {
        uint32_t align;
        int side;   // -1 text left of x, 0 around x, 1 right of x
        int height; // -1 above y, 1 below y, 0 baseline (mostly above, descenders below)
    };
    const Case cases[] = {
        {0, 1, 1}, {2, -1, 1}, {6, 0, 1}, {8, 1, -1}, {24, 1, 0}, {24 | 6, 0, 0}, {8 | 2, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        QRect box = darkBox(render(emfText(c.align, QStringLiteral("HHHH"), false)));
        ASSERT_FALSE(box.isNull());
        if (c.side > 0)
            EXPECT_GE(box.left(), 99);
        else if (c.side < 0)
            EXPECT_LE(box.right(), 101);
        else
            EXPECT_TRUE(box.left() < 95 && box.right() > 105);
        if (c.height > 0)
            EXPECT_GE(box.top(), 49);
        else if (c.height < 0)
            EXPECT_LE(box.bottom(), 51);
        else // capital H sits on the baseline
            EXPECT_NEAR(box.bottom(), 50, 2);
    }
    // With advances, four letters 20 pixels apart span about 60 pixels plus one letter.
    QRect spaced = darkBox(render(emfText(0, QStringLiteral("IIII"), true)));
    EXPECT_NEAR(spaced.width(), 62, 6);
}

TEST(MetafilePlayers, ArcDirection)
{
    // Arc on the circle in 20..80, from its rightmost to its leftmost point: counter-clockwise
    // (the default) runs over the top, clockwise under the bottom.
    for (int dir : {1, 2}) {
        SCOPED_TRACE(dir);
        Emf e(QRect(0, 0, 1000, 1000));
        e.rec(emr::CREATEPEN, {1, 0, 3, 0, kRed});
        e.rec(emr::SELECTOBJECT, {1});
        e.rec(57 /* SETARCDIRECTION */, {dir});
        e.rec(45 /* ARC */, {20, 20, 80, 80, 90, 50, 10, 50});
        QImage img = render(e.finish());
        bool top = isRed(at(img, 50, 20)) || isRed(at(img, 50, 21));
        bool bottom = isRed(at(img, 50, 79)) || isRed(at(img, 50, 78));
        EXPECT_EQ(top, dir == 1);
        EXPECT_EQ(bottom, dir == 2);
    }
}

// A WMF record is played by its whole function number: one that shares only the record
// number (the low byte) with a known record is skipped by its size.
TEST(MetafilePlayers, WmfRecordsPlayByTheirWholeFunctionNumber)
{
    Wmf w(QRect(0, 0, 100, 100), 96);
    w.rec(meta::CREATEBRUSHINDIRECT, {0, 0x00FF, 0, 0});
    w.rec(meta::SELECTOBJECT, {0});
    w.rec(0x0A00 | (meta::RECTANGLE & 0xFF), {50, 50, 0, 0}); // not a rectangle
    w.rec(meta::RECTANGLE, {100, 100, 50, 50});
    QImage img = render(w.finish());
    ASSERT_EQ(img.size(), QSize(100, 100));
    EXPECT_TRUE(isClear(at(img, 25, 25)));
    EXPECT_TRUE(isRed(at(img, 75, 75)));
}
