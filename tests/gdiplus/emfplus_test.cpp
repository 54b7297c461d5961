// The EMF+ player: which records play, objects (brushes, pens, paths, regions, images,
// fonts), drawing, state (transforms, clipping, save stack, containers), text, objects in
// pieces, and damaged records that must end in a picture, never a crash or a hang.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/gdiplus/Metafile.h"
#include "tests/common/fresh_machine.h"
#include "tests/gdiplus/MetafileWriter.h"

using namespace mfw;
using gdiplus::Metafile;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;
constexpr uint16_t S = 0x8000; // the brush is a colour

QImage render(const QByteArray& bytes, int w = 100, int h = 100)
{
    std::unique_ptr<Metafile> mf;
    if (Metafile::parse(bytes, mf) != Metafile::Ok)
        return QImage();
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    mf->play(p, QRectF(0, 0, w, h), mf->bounds());
    return img;
}

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60 && qAlpha(c) > 200; }
bool isBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60 && qAlpha(c) > 200; }
bool isGreen(QRgb c) { return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60 && qAlpha(c) > 200; }
bool isClear(QRgb c) { return qAlpha(c) == 0; }
bool reddish(QRgb c) { return qRed(c) > qBlue(c) + 100 && qAlpha(c) > 200; }
bool bluish(QRgb c) { return qBlue(c) > qRed(c) + 100 && qAlpha(c) > 200; }

// A 100 x 100 pixel EMF (10 px/mm, or of the size given) whose first comment holds the EMF+ header and body's
// records; more() may add EMF records and further comments.
QByteArray plusFile(const std::function<void(EmfPlus&)>& body, const std::function<void(Emf&, EmfPlus&)>& more = {},
                    int dpi = 96, QSize pixels = QSize(100, 100))
{
    Emf e(QRect(0, 0, pixels.width() * 10, pixels.height() * 10));
    EmfPlus p;
    p.header(dpi);
    body(p);
    p.flush(e);
    if (more)
        more(e, p);
    return e.finish();
}

QByteArray fillRect(float x, float y, float w, float h) { return Bytes().u32(kRed).u32(1).fs({x, y, w, h}); }

struct Probe {
    int x, y;
    bool (*want)(QRgb);
    const char* what;
};

void expectPixels(const QImage& img, std::initializer_list<Probe> probes)
{
    ASSERT_FALSE(img.isNull());
    for (const Probe& p : probes)
        EXPECT_TRUE(p.want(img.pixel(p.x, p.y))) << p.what << " at " << p.x << "," << p.y << ": " << std::hex
                                                 << img.pixel(p.x, p.y);
}

int count(const QImage& img, bool (*want)(QRgb), QRect area = QRect(0, 0, 100, 100))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += want(img.pixel(x, y));
    return n;
}

void emfBlueRect(Emf& e, QRect r)
{
    emfSolidBrush(e, 1, rgb(0, 0, 255));
    e.rec(emr::RECTANGLE, {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

} // namespace

// Which records play: the EMF+ records when an EMF+ header comes first, the EMF records
// only between GetDC and the next EMF+ record; decided from the records, not the dual flag.
TEST(EmfPlusPlay, RecordsPlayedFollowTheFirstRecord)
{
    // A dual file whose halves disagree: EMF+ paints red, its EMF fallback blue.
    QByteArray dual = plusFile([](EmfPlus& p) { p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 100, 100)); },
                               [](Emf& e, EmfPlus&) { emfBlueRect(e, QRect(0, 0, 100, 100)); });
    expectPixels(render(dual), {{50, 50, isRed, "the EMF+ half"}});

    // GetDC lets the EMF records up to the next EMF+ record draw.
    QByteArray getdc = plusFile(
        [](EmfPlus& p) { p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 50, 100)).rec(EmfPlus::GetDC, 0); },
        [](Emf& e, EmfPlus& p) {
            emfBlueRect(e, QRect(50, 0, 50, 50));
            p.rec(EmfPlus::SetAntiAliasMode, 0).flush(e);
            emfBlueRect(e, QRect(50, 50, 50, 50)); // after an EMF+ record again: skipped
        });
    expectPixels(render(getdc), {{25, 50, isRed, "EMF+"}, {75, 25, isBlue, "EMF after GetDC"},
                                 {75, 75, isClear, "EMF after the next EMF+ record"}});

    // Not dual by the header's flag, yet its EMF records do not draw.
    Emf plain(QRect(0, 0, 1000, 1000));
    EmfPlus p;
    p.header(96, false).rec(EmfPlus::FillRects, S, fillRect(0, 0, 50, 100)).flush(plain);
    emfBlueRect(plain, QRect(50, 0, 50, 100));
    expectPixels(render(plain.finish()), {{25, 50, isRed, "EMF+"}, {75, 50, isClear, "EMF"}});

    // An EMF record first: the file plays as EMF, its EMF+ comments are ignored.
    Emf emfFirst(QRect(0, 0, 1000, 1000));
    emfBlueRect(emfFirst, QRect(0, 0, 50, 100));
    p.header().rec(EmfPlus::FillRects, S, fillRect(50, 0, 50, 100)).flush(emfFirst);
    expectPixels(render(emfFirst.finish()), {{25, 50, isBlue, "EMF"}, {75, 50, isClear, "EMF+"}});
}

// Brush objects: solid, hatch, linear gradients with preset colours and blend factors, path
// gradient, texture.
TEST(EmfPlusObjects, BrushKinds)
{
    const uint32_t ver = 0xDBC01002;
    auto linear = [&](uint32_t flags, const QByteArray& extra) {
        return Bytes().u32(ver).u32(4).u32(flags).u32(4 /* clamp */).fs({0, 0, 100, 100}).u32(kRed).u32(kBlue).u32(0).u32(0).raw(extra);
    };
    QByteArray tile = Bytes().u32(ver).u32(1).u32(2).u32(1).u32(8).u32(0x0026200A).u32(0).u32(kGreen).u32(kBlue);
    struct Case {
        const char* what;
        QByteArray brush;
        std::initializer_list<Probe> probes;
    };
    const Case cases[] = {
        {"solid", plusSolidBrush(kGreen), {{50, 50, isGreen, "inside"}}},
        {"linear red to blue", linear(0, {}), {{3, 50, reddish, "start"}, {96, 50, bluish, "end"}}},
        {"preset colours red, green, blue",
         linear(0x04, Bytes().u32(3).fs({0, 0.5f, 1}).u32(kRed).u32(kGreen).u32(kBlue)),
         {{50, 50, isGreen, "middle"}, {2, 50, reddish, "start"}}},
        {"blend factors hold the start colour to the middle",
         linear(0x08, Bytes().u32(3).fs({0, 0.5f, 1}).fs({0, 0, 1})),
         {{40, 50, isRed, "before the middle"}, {97, 50, bluish, "end"}}},
        {"path gradient: red centre, blue boundary",
         Bytes().u32(ver).u32(3).u32(0).u32(0).u32(kRed).fs({50, 50}).u32(1).u32(kBlue).u32(4).fs({0, 0, 100, 0, 100, 100, 0, 100}),
         {{50, 50, reddish, "centre"}, {50, 1, bluish, "edge"}}},
        {"texture of two pixels, tiled",
         Bytes().u32(ver).u32(2).u32(0).u32(0).raw(tile),
         {{0, 10, isGreen, "even column"}, {1, 10, isBlue, "odd column"}, {50, 60, isGreen, "tiled"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = render(plusFile([&](EmfPlus& p) {
            p.object(EmfPlus::Brush, 3, c.brush).rec(EmfPlus::FillRects, 0, Bytes().u32(3).u32(1).fs({0, 0, 100, 100}));
        }));
        expectPixels(img, c.probes);
    }

    // A hatch shows both its colours.
    QImage hatch = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Brush, 0, Bytes().u32(ver).u32(1).u32(4 /* cross */).u32(kRed).u32(kBlue))
            .rec(EmfPlus::FillRects, 0, Bytes().u32(0).u32(1).fs({0, 0, 100, 100}));
    }));
    EXPECT_GT(count(hatch, isRed), 1000);
    EXPECT_GT(count(hatch, isBlue), 4000);
    // A brush id that names no brush draws nothing.
    QImage none = render(plusFile([](EmfPlus& p) { p.rec(EmfPlus::FillRects, 0, Bytes().u32(9).u32(1).fs({0, 0, 100, 100})); }));
    EXPECT_EQ(count(none, [](QRgb c) { return qAlpha(c) > 0; }), 0);
}

// Pens: width, dashes, caps and joins as stored, an arrow anchor at the end.
TEST(EmfPlusObjects, Pens)
{
    auto line = [](const QByteArray& pen, std::initializer_list<float> pts) {
        return plusFile([&](EmfPlus& p) {
            Bytes b;
            b.u32(int64_t(pts.size() / 2));
            for (float v : pts)
                b.f(v);
            p.object(EmfPlus::Pen, 1, pen).rec(EmfPlus::DrawLines, 1, b);
        });
    };
    QImage wide = render(line(plusPen(20, kRed), {10, 50, 90, 50}));
    expectPixels(wide, {{50, 42, isRed, "within half the width"}, {50, 35, isClear, "beyond it"},
                        {5, 50, isClear, "flat start cap"}});

    // A pen 4 pixels wide stays 4 pixels wide under a world scale of 10.
    QImage devicePen = render(plusFile([](EmfPlus& p) {
        p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({10, 10}));
        p.object(EmfPlus::Pen, 1, Bytes().u32(0xDBC01002).u32(0).u32(0).u32(2 /* pixels */).f(4).raw(plusSolidBrush(kRed)));
        p.rec(EmfPlus::DrawLines, 1, Bytes().u32(2).fs({1, 5, 9, 5}));
    }));
    expectPixels(devicePen, {{50, 50, isRed, "on the line"}, {50, 46, isClear, "3 pixels off"}});

    QImage round = render(line(plusPen(20, kRed, 0x2 | 0x4, Bytes().u32(2).u32(2)), {10, 50, 90, 50}));
    expectPixels(round, {{3, 50, isRed, "round start cap"}});

    // Dashes of 2 widths on, 2 off: along the line both painted and empty stretches.
    QImage dashed = render(line(plusPen(4, kRed, 0x20 | 0x100, Bytes().u32(5).u32(2).fs({2, 2})), {0, 50, 100, 50}));
    int on = count(dashed, isRed, QRect(0, 50, 100, 1)), off = count(dashed, isClear, QRect(0, 50, 100, 1));
    EXPECT_GT(on, 30);
    EXPECT_GT(off, 30);

    // An arrow anchor at the end widens the line's end.
    QImage arrow = render(line(plusPen(4, kRed, 0x4, Bytes().u32(0x14)), {10, 50, 90, 50}));
    EXPECT_TRUE(isRed(arrow.pixel(80, 54)));
    EXPECT_TRUE(isClear(arrow.pixel(30, 55)));

    // A custom end cap with a fill path: a triangle 6 widths long and 6 wide, its tip at
    // the end of the line.
    QByteArray triangle = Bytes().u32(0xDBC01002).u32(3).u32(0x4000).u16(3).u16(-6).u16(0).u16(0).u16(-3).u16(-6).raw(QByteArray("\x00\x01\x81\x00", 4));
    QByteArray custom = Bytes().u32(0xDBC01002).u32(0).u32(1).u32(0).f(0).u32(0).u32(0).u32(0).f(10).f(1).fs({0, 0, 0, 0})
                            .u32(triangle.size()).raw(triangle);
    QImage capped = render(line(plusPen(2, kRed, 0x4 | 0x1000, Bytes().u32(0xFF).u32(custom.size()).raw(custom)), {10, 50, 90, 50}));
    expectPixels(capped, {{82, 53, isRed, "inside the cap"}, {92, 50, isClear, "beyond the tip"}, {50, 53, isClear, "beside the line"}});
}

namespace {

// Record numbers of the rendering state not in the writer's list.
constexpr uint16_t kSetRenderingOrigin = 0x401D, kSetPixelOffsetMode = 0x4022;
constexpr uint32_t kVer = 0xDBC01002;

// Fills the whole picture with brush object 3 after setup.
QImage filledWith(const QByteArray& brush, const std::function<void(EmfPlus&)>& setup = {})
{
    return render(plusFile([&](EmfPlus& p) {
        if (setup)
            setup(p);
        p.object(EmfPlus::Brush, 3, brush).rec(EmfPlus::FillRects, 0, Bytes().u32(3).u32(1).fs({0, 0, 100, 100}));
    }));
}

// A path gradient brush over boundary points; optional: the flags' extra fields (transform,
// blend, focus) and a wrap mode.
QByteArray pathGradient(uint32_t centre, QPointF at, std::initializer_list<uint32_t> surround,
                        std::initializer_list<float> points, uint32_t flags = 0, const QByteArray& extra = {}, int wrap = 4)
{
    Bytes b;
    b.u32(kVer).u32(3).u32(flags).u32(wrap).u32(centre).f(float(at.x())).f(float(at.y())).u32(int64_t(surround.size()));
    for (uint32_t c : surround)
        b.u32(c);
    b.u32(int64_t(points.size() / 2)).fs(points);
    return b.raw(extra);
}

bool mostlyRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90 && qAlpha(c) > 200; }

} // namespace

// Pixel offset: GDI+ puts pixel centres on whole coordinates, so a smoothed rectangle on
// whole coordinates has half-covered edge pixels, unless the mode is half or high quality.
TEST(EmfPlusState, PixelOffsetMovesTheGridHalfAPixel)
{
    const struct {
        uint16_t mode;
        bool halfCovered;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        QImage img = render(plusFile([&](EmfPlus& p) {
            p.rec(EmfPlus::SetAntiAliasMode, 1).rec(kSetPixelOffsetMode, c.mode).rec(EmfPlus::FillRects, S, fillRect(10, 10, 10, 10));
        }));
        ASSERT_FALSE(img.isNull());
        const int first = qAlpha(img.pixel(10, 15)), after = qAlpha(img.pixel(20, 15)), inside = qAlpha(img.pixel(15, 15));
        EXPECT_EQ(inside, 255);
        if (c.halfCovered) {
            EXPECT_TRUE(first > 90 && first < 170) << first;
            EXPECT_TRUE(after > 90 && after < 170) << after;
        } else {
            EXPECT_EQ(first, 255);
            EXPECT_EQ(after, 0);
        }
    }
    // Without smoothing the same pixels are filled in every mode.
    for (uint16_t mode : {0, 4}) {
        QImage img = render(plusFile([&](EmfPlus& p) { p.rec(kSetPixelOffsetMode, mode).rec(EmfPlus::FillRects, S, fillRect(10, 10, 10, 10)); }));
        EXPECT_EQ(count(img, isRed), 100) << mode;
        EXPECT_TRUE(isRed(img.pixel(10, 10)) && isRed(img.pixel(19, 19))) << mode;
    }
}

// Hatches lie on the output's pixels (8 x 8, whatever the world transform) and start at the
// rendering origin; every style has a pattern of its own.
TEST(EmfPlusObjects, HatchPatterns)
{
    auto hatch = [](uint32_t style) { return Bytes().u32(kVer).u32(1).u32(style).u32(kRed).u32(kBlue); };
    // Horizontal lines, one row in eight, under a world scale of 3, from an origin 3 down.
    QImage lines = filledWith(hatch(0), [](EmfPlus& p) {
        p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({3, 3})).rec(kSetRenderingOrigin, 0, Bytes().u32(5).u32(3));
    });
    ASSERT_FALSE(lines.isNull());
    for (int y = 0; y < 24; ++y)
        EXPECT_EQ(isRed(lines.pixel(10, y)), y % 8 == 3) << y;

    // A pen with a hatch brush: the same rows, under a world scale of 2.
    QImage pen = render(plusFile([&](EmfPlus& p) {
        p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({2, 2})).rec(kSetRenderingOrigin, 0, Bytes().u32(0).u32(3));
        p.object(EmfPlus::Pen, 1, Bytes().u32(kVer).u32(0).u32(0).u32(0).f(20).raw(hatch(0)));
        p.rec(EmfPlus::DrawLines, 1, Bytes().u32(2).fs({5, 25, 45, 25}));
    }));
    ASSERT_FALSE(pen.isNull());
    for (int y = 32; y < 68; ++y)
        EXPECT_EQ(isRed(pen.pixel(50, y)), y % 8 == 3) << y;

    // Every style's tile, as drawn: 8 pixels a period, both colours, and no two styles
    // alike but the percentages; the styles past 33 are none of them the 50 % pattern.
    auto tileOf = [](const QImage& img) {
        QString t;
        for (int y = 8; y < 16; ++y)
            for (int x = 8; x < 16; ++x)
                t += isRed(img.pixel(x, y)) ? QLatin1Char('#') : QLatin1Char('.');
        return t;
    };
    QStringList tiles;
    for (uint32_t style = 0; style <= 52; ++style) {
        SCOPED_TRACE(style);
        QImage img = filledWith(hatch(style));
        ASSERT_FALSE(img.isNull());
        const QString t = tileOf(img);
        EXPECT_TRUE(t.contains(QLatin1Char('#')) && t.contains(QLatin1Char('.'))) << t.toStdString();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(isRed(img.pixel(8 + x, 8 + y)), isRed(img.pixel(48 + x, 72 + y)));
        tiles << t;
    }
    const QString checker = tiles[12];
    for (int a = 0; a <= 52; ++a)
        for (int b = a + 1; b <= 52; ++b)
            EXPECT_NE(tiles[a], tiles[b]) << a << " and " << b;
    for (int style = 34; style <= 52; ++style)
        EXPECT_NE(tiles[style], checker) << style;
    // The solid diamond: a row of seven across its middle.
    EXPECT_EQ(tiles[52].mid(3 * 8, 8), QStringLiteral("#######."));
}

// Pens: the pen's own transform shapes its nib, inset pens stay inside closed figures,
// compound pens draw parallel lines across their width.
TEST(EmfPlusObjects, PenTransformAlignmentAndCompoundLines)
{
    struct Case {
        const char* what;
        QByteArray pen;
        std::function<void(EmfPlus&)> draw; // with pen 1
        std::initializer_list<Probe> probes;
    };
    auto lines = [](std::initializer_list<float> list) {
        return [pts = std::vector<float>(list)](EmfPlus& p) {
            Bytes b;
            b.u32(int64_t(pts.size() / 2));
            for (float v : pts)
                b.f(v);
            p.rec(EmfPlus::DrawLines, 1, b);
        };
    };
    auto rect = [](float x, float y, float w, float h) {
        return [=](EmfPlus& p) { p.rec(EmfPlus::DrawRects, 1, Bytes().u32(1).fs({x, y, w, h})); };
    };
    auto compound = [](std::initializer_list<float> v) { return Bytes().u32(int64_t(v.size())).fs(v); };
    const Case cases[] = {
        {"a nib stretched three times across: a vertical line 12 wide",
         plusPen(4, kRed, 0x1, Bytes().fs({3, 0, 0, 1, 40, 40})), lines({50, 10, 50, 90}),
         {{55, 50, isRed, "5 right of the line"}, {58, 50, isClear, "8 right of it"}}},
        {"the same nib on a horizontal line: still 4 high",
         plusPen(4, kRed, 0x1, Bytes().fs({3, 0, 0, 1, 0, 0})), lines({10, 50, 90, 50}),
         {{50, 51, isRed, "on the line"}, {50, 54, isClear, "4 below it"}}},
        {"inset: a rectangle's outline 10 wide inside its edge",
         plusPen(10, kRed, 0x200, Bytes().u32(1)), rect(20, 20, 60, 60),
         {{25, 50, isRed, "inside the edge"}, {17, 50, isClear, "outside it"}, {33, 50, isClear, "past the width"}}},
        {"centred for comparison",
         plusPen(10, kRed), rect(20, 20, 60, 60),
         {{17, 50, isRed, "outside the edge"}, {27, 50, isClear, "past half the width"}}},
        {"inset on an open line: centred",
         plusPen(10, kRed, 0x200, Bytes().u32(1)), lines({10, 50, 90, 50}),
         {{50, 46, isRed, "above"}, {50, 54, isRed, "below"}}},
        {"compound: two lines a third of 30 wide each, a gap between",
         plusPen(30, kRed, 0x400, compound({0, 1 / 3.f, 2 / 3.f, 1})), lines({10, 50, 90, 50}),
         {{50, 40, isRed, "upper line"}, {50, 50, isClear, "the gap"}, {50, 60, isRed, "lower line"}, {50, 68, isClear, "beyond"}}},
        {"compound on a rectangle: mitred corners on both lines",
         plusPen(12, kRed, 0x400, compound({0, 0.25f, 0.75f, 1})), rect(20, 20, 60, 60),
         {{16, 16, isRed, "outer corner"}, {20, 20, isClear, "gap at the corner"}, {24, 24, isRed, "inner corner"},
          {50, 20, isClear, "gap along the edge"}, {50, 16, isRed, "outer line"}}},
        {"compound inset: both lines inside",
         plusPen(12, kRed, 0x400 | 0x200, Bytes().u32(1).raw(compound({0, 0.25f, 0.75f, 1}))), rect(20, 20, 60, 60),
         {{21, 50, isRed, "outer line, just inside"}, {25, 50, isClear, "the gap"}, {30, 50, isRed, "inner line"},
          {17, 50, isClear, "outside the rectangle"}}},
        {"40 000 units wide under a world scale of a thousandth: 40 pixels",
         plusPen(40000, kRed),
         [](EmfPlus& p) { p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({0.001f, 0.001f})).rec(EmfPlus::DrawLines, 1, Bytes().u32(2).fs({10000, 50000, 90000, 50000})); },
         {{50, 32, isRed, "18 above the line"}, {50, 68, isRed, "18 below"}, {50, 26, isClear, "24 above"}}},
        {"compound places out of order: the plain line",
         plusPen(30, kRed, 0x400, compound({0, 2 / 3.f, 1 / 3.f, 1})), lines({10, 50, 90, 50}),
         {{50, 50, isRed, "no gap"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = render(plusFile([&](EmfPlus& p) {
            p.rec(kSetPixelOffsetMode, 4).object(EmfPlus::Pen, 1, c.pen);
            c.draw(p);
        }));
        expectPixels(img, c.probes);
    }
}

// Path gradients drawn from their boundary: a colour for each boundary point, the centre
// colour, nothing outside the boundary when clamped, focus scales, preset colours, the
// brush transform, tiles, and a boundary given as a path.
TEST(EmfPlusObjects, PathGradients)
{
    constexpr uint32_t kBlack = 0xFF000000;
    const std::initializer_list<float> square = {0, 0, 100, 0, 100, 100, 0, 100};
    auto near = [](QRgb want) {
        return [want](QRgb c) {
            return std::abs(qRed(c) - qRed(want)) < 40 && std::abs(qGreen(c) - qGreen(want)) < 40 && std::abs(qBlue(c) - qBlue(want)) < 40
                   && qAlpha(c) > 200;
        };
    };
    struct Case {
        const char* what;
        QByteArray brush;
        std::vector<std::tuple<int, int, QRgb>> want; // 0: clear
    };
    const QByteArray focus = Bytes().u32(2).fs({0.5f, 0.5f});
    const QByteArray preset = Bytes().u32(3).fs({0, 0.5f, 1}).u32(kBlue).u32(kGreen).u32(kRed);
    const Case cases[] = {
        {"a colour at each corner, black in the middle",
         pathGradient(kBlack, {50, 50}, {kRed, kGreen, kBlue, 0xFFFFFFFF}, square),
         {{2, 2, kRed}, {97, 2, kGreen}, {97, 97, kBlue}, {2, 97, 0xFFFFFFFF}, {50, 50, kBlack}, {50, 2, 0xFF808000}}},
        {"one surround colour goes round; a diamond leaves the corners clear",
         pathGradient(kRed, {50, 50}, {kBlue}, {50, 0, 100, 50, 50, 100, 0, 50}),
         {{50, 50, kRed}, {50, 3, kBlue}, {5, 5, 0}, {95, 95, 0}}},
        {"focus scales of a half: the centre colour out to half way",
         pathGradient(kRed, {50, 50}, {kBlue}, square, 0x40, focus),
         {{30, 50, kRed}, {50, 72, kRed}, {2, 50, kBlue}}},
        {"preset colours from the boundary (blue) to the centre (red)",
         pathGradient(0xFFFFFFFF, {50, 50}, {0xFFFFFFFF}, square, 0x04, preset),
         {{50, 50, kRed}, {25, 50, kGreen}, {1, 50, kBlue}}},
        {"blend factors: the boundary colour holds to half way in",
         pathGradient(kRed, {50, 50}, {kBlue}, square, 0x08, Bytes().u32(3).fs({0, 0.5f, 1}).fs({0, 0, 1})),
         {{20, 50, kBlue}, {50, 50, kRed}}},
        {"the brush transform moves the gradient right",
         pathGradient(kRed, {25, 25}, {kBlue}, {0, 0, 50, 0, 50, 50, 0, 50}, 0x02, Bytes().fs({1, 0, 0, 1, 50, 0})),
         {{75, 25, kRed}, {25, 25, 0}}},
        {"tiled: the bounding box repeats",
         pathGradient(kRed, {25, 25}, {kBlue}, {0, 0, 50, 0, 50, 50, 0, 50}, 0, {}, 0),
         {{25, 25, kRed}, {75, 75, kRed}, {75, 25, kRed}}},
        {"clamped: nothing past the boundary",
         pathGradient(kRed, {25, 25}, {kBlue}, {0, 0, 50, 0, 50, 50, 0, 50}),
         {{25, 25, kRed}, {75, 75, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = filledWith(c.brush);
        ASSERT_FALSE(img.isNull());
        for (const auto& [x, y, colour] : c.want) {
            const QRgb got = img.pixel(x, y);
            EXPECT_TRUE(colour == 0 ? isClear(got) : near(colour)(got)) << x << "," << y << ": " << std::hex << got;
        }
    }

    // The boundary as a path object: a triangle, red at its first corner.
    QByteArray path = plusPath({{0, 0}, {100, 0}, {0, 100}}, QByteArray("\x00\x01\x81", 3));
    Bytes tri;
    tri.u32(kVer).u32(3).u32(0x01).u32(4).u32(kBlack).fs({30, 30}).u32(3).u32(kRed).u32(kGreen).u32(kBlue).u32(path.size()).raw(path);
    QImage fromPath = filledWith(tri);
    expectPixels(fromPath, {{2, 2, mostlyRed, "the red corner"}, {90, 90, isClear, "beyond the long side"}});
    EXPECT_TRUE(near(kGreen)(fromPath.pixel(94, 2)));
    EXPECT_TRUE(near(kBlue)(fromPath.pixel(2, 94)));
}

// Gamma correction: gradients blended in linear light are lighter half way between two
// saturated colours.
TEST(EmfPlusObjects, GammaCorrectedGradients)
{
    auto linear = [](uint32_t flags) {
        return Bytes().u32(kVer).u32(4).u32(flags).u32(0).fs({0, 0, 100, 100}).u32(kRed).u32(kBlue).u32(0).u32(0);
    };
    const int plain = qRed(filledWith(linear(0)).pixel(50, 50)), gamma = qRed(filledWith(linear(0x80)).pixel(50, 50));
    EXPECT_LT(plain, 140);
    EXPECT_GT(gamma, 170);
    const std::initializer_list<float> square = {0, 0, 100, 0, 100, 100, 0, 100};
    const QRgb radialPlain = filledWith(pathGradient(kRed, {50, 50}, {kBlue}, square)).pixel(25, 50);
    const QRgb radialGamma = filledWith(pathGradient(kRed, {50, 50}, {kBlue}, square, 0x80)).pixel(25, 50);
    EXPECT_LT(qRed(radialPlain), 140);
    EXPECT_GT(qRed(radialGamma), 170);
    EXPECT_GT(qBlue(radialGamma), 170);
}

// Linear gradients past their rectangle: tiles repeat, flips across the gradient's
// direction mirror, clamp holds the end colour.
TEST(EmfPlusObjects, LinearGradientWrapModes)
{
    const struct {
        int wrap;
        uint32_t flags;
        bool (*past)(QRgb); // just past the rectangle's end
    } cases[] = {
        {0, 0, reddish}, {1, 0, bluish}, {2, 0, reddish}, {3, 0, bluish}, {4, 0, bluish},
        // Along y (vertical blend): flip y mirrors, flip x repeats.
        {1, 0x10, reddish}, {2, 0x10, bluish},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap << " flags " << c.flags);
        Bytes b;
        b.u32(kVer).u32(4).u32(c.flags).u32(c.wrap).fs({0, 0, 50, 50}).u32(kRed).u32(kBlue).u32(0).u32(0);
        if (c.flags & 0x10)
            b.u32(2).fs({0, 1}).fs({0, 1});
        QImage img = filledWith(b);
        const QRgb past = (c.flags & 0x10) ? img.pixel(25, 53) : img.pixel(53, 25);
        EXPECT_TRUE(c.past(past)) << std::hex << past;
    }
}

namespace {

constexpr uint16_t kStrokeFillPath = 0x4037;

// A texture brush of a 2 x 2 bitmap (green, blue over red, clear) with a wrap mode, each
// bitmap pixel 10 world units across.
QByteArray textureBrush(uint32_t wrap, std::initializer_list<float> matrix = {10, 0, 0, 10, 0, 0})
{
    Bytes b;
    b.u32(kVer).u32(2).u32(0x02 /* transform */).u32(wrap).fs(matrix);
    b.u32(kVer).u32(1).u32(2).u32(2).u32(8).u32(0x0026200A).u32(0).u32(kGreen).u32(kBlue).u32(kRed).u32(0);
    return b;
}

// A pen of the given width with the brush given.
QByteArray penWith(float width, const QByteArray& brush, uint32_t flags = 0, const QByteArray& fields = {})
{
    return Bytes().u32(kVer).u32(0).u32(flags).u32(0).f(width).raw(fields).raw(brush);
}

QImage strokedLine(const QByteArray& pen, std::initializer_list<float> pts, const std::function<void(EmfPlus&)>& setup = {})
{
    return render(plusFile([&](EmfPlus& p) {
        if (setup)
            setup(p);
        Bytes b;
        b.u32(int64_t(pts.size() / 2));
        for (float v : pts)
            b.f(v);
        p.object(EmfPlus::Pen, 1, pen).rec(EmfPlus::DrawLines, 1, b);
    }));
}

// Every red pixel lies on a row y % 8 == 3 (horizontal hatch lines from a rendering origin
// 3 down), and there are some.
void expectHatchRows(const QImage& img, QRect area)
{
    ASSERT_FALSE(img.isNull());
    int on = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isRed(img.pixel(x, y))) {
                ++on;
                EXPECT_EQ(y % 8, 3) << x << "," << y;
            }
    EXPECT_GT(on, 10);
}

} // namespace

// Texture brushes: each wrap mode (tile, flipped across x, y or both, clamped to one copy)
// under the brush's transform, for fills and for pens.
TEST(EmfPlusObjects, TextureWrapModes)
{
    struct Case {
        uint32_t wrap;
        const char* what;
        std::initializer_list<Probe> probes;
    };
    const Case cases[] = {
        {0, "tile", {{5, 5, isGreen, "the copy"}, {25, 5, isGreen, "next across"}, {5, 25, isGreen, "next down"}, {35, 35, isClear, "repeated"}}},
        {1, "flip x", {{25, 5, isBlue, "mirrored across"}, {35, 5, isGreen, "mirrored across"}, {5, 25, isGreen, "next down, unflipped"}, {45, 5, isGreen, "third copy"}}},
        {2, "flip y", {{25, 5, isGreen, "next across, unflipped"}, {5, 25, isRed, "mirrored down"}, {5, 35, isGreen, "mirrored down"}}},
        {3, "flip both", {{25, 5, isBlue, "across"}, {5, 25, isRed, "down"}, {25, 25, isClear, "both"}, {35, 35, isGreen, "both"}}},
        {4, "clamp", {{5, 5, isGreen, "the copy"}, {15, 15, isClear, "the copy's clear pixel"}, {25, 5, isClear, "beyond it"}, {5, 25, isClear, "below it"}, {60, 60, isClear, "far"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectPixels(filledWith(textureBrush(c.wrap)), c.probes);
    }
    // The brush's transform moves the copy: clamped, moved 50 right and 50 down.
    expectPixels(filledWith(textureBrush(4, {10, 0, 0, 10, 50, 50})),
                 {{55, 55, isGreen, "moved copy"}, {65, 55, isBlue, "moved copy"}, {5, 5, isClear, "where it was"}});
    // A pen's texture wraps the same way: flipped across x along a line through the
    // second row (red, clear), clamped along the first.
    expectPixels(strokedLine(penWith(10, textureBrush(1)), {0, 55, 100, 55}),
                 {{5, 55, isRed, "first copy"}, {15, 55, isClear, "clear pixel"}, {25, 55, isClear, "mirrored"},
                  {35, 55, isRed, "mirrored"}, {45, 55, isRed, "third copy"}});
    expectPixels(strokedLine(penWith(10, textureBrush(4)), {0, 5, 100, 5}),
                 {{5, 5, isGreen, "on the copy"}, {15, 5, isBlue, "on the copy"}, {25, 5, isClear, "beyond it"}});
}

// The pen's brush in StrokeFillPath's fill and in filled caps: hatches lie on the output's
// pixels from the rendering origin, as in other fills; path gradients are drawn from their
// boundary.
TEST(EmfPlusObjects, PenBrushesInFillsAndCaps)
{
    const QByteArray hatch = Bytes().u32(kVer).u32(1).u32(0 /* horizontal */).u32(kRed).u32(kBlue);
    auto scaled = [](EmfPlus& p) {
        p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({3, 3})).rec(kSetRenderingOrigin, 0, Bytes().u32(5).u32(3));
    };
    QImage strokeFilled = render(plusFile([&](EmfPlus& p) {
        scaled(p);
        p.object(EmfPlus::Path, 4, plusPath({{3, 3}, {30, 3}, {30, 30}, {3, 30}}, QByteArray("\x00\x01\x01\x81", 4)));
        p.object(EmfPlus::Pen, 1, penWith(1, hatch));
        p.rec(kStrokeFillPath, 4, Bytes().u32(1));
    }));
    expectHatchRows(strokeFilled, QRect(20, 20, 60, 60));
    // A filled arrow anchor at the end of a thin line.
    QImage capped = render(plusFile([&](EmfPlus& p) {
        scaled(p);
        p.object(EmfPlus::Pen, 1, penWith(3, hatch, 0x4, Bytes().u32(0x14)));
        p.rec(EmfPlus::DrawLines, 1, Bytes().u32(2).fs({3, 10, 25, 10}));
    }));
    expectHatchRows(capped, QRect(50, 0, 50, 60));

    // Path gradients, red at (20, 50), blue on the picture's edge: a stand-in reaching as
    // far as the farthest edge would be still red-ish 3 pixels from the nearest edge.
    const QByteArray gradient = pathGradient(kRed, {20, 50}, {kBlue}, {0, 0, 100, 0, 100, 100, 0, 100});
    const std::initializer_list<Probe> along = {{2, 50, bluish, "near the left edge"}, {20, 50, reddish, "at the centre"},
                                                {97, 50, bluish, "near the right edge"}};
    SCOPED_TRACE("pen");
    expectPixels(strokedLine(penWith(10, gradient), {0, 50, 100, 50}), along);
    SCOPED_TRACE("stroke and fill");
    expectPixels(render(plusFile([&](EmfPlus& p) {
                     p.object(EmfPlus::Path, 4, plusPath({{0, 40}, {100, 40}, {100, 60}, {0, 60}}, QByteArray("\x00\x01\x01\x81", 4)));
                     p.object(EmfPlus::Pen, 1, penWith(1, gradient));
                     p.rec(kStrokeFillPath, 4, Bytes().u32(1));
                 })),
                 along);
}

// Dash caps: the inner ends of dashes round or pointed, the line's own ends flat as its
// pen says. Dashes of 20 on and 15 off along 10 to 90: 10-30, 45-65 and 80-90.
TEST(EmfPlusObjects, DashCaps)
{
    auto dashed = [](uint32_t dashCap) {
        return strokedLine(penWith(10, plusSolidBrush(kRed), 0x20 | 0x40 | 0x100, Bytes().u32(5).u32(dashCap).u32(2).fs({2, 1.5f})),
                           {10, 50, 90, 50});
    };
    struct Case {
        uint32_t cap;
        const char* what;
        std::initializer_list<Probe> probes;
    };
    const Case cases[] = {
        {0, "flat", {{29, 50, isRed, "dash"}, {31, 50, isClear, "past its end"}, {44, 50, isClear, "before the next"}}},
        {2, "round", {{33, 50, isRed, "past the end"}, {33, 47, isRed, "round off the axis"}, {34, 46, isClear, "beyond the round"},
                      {42, 50, isRed, "before the next"}, {37, 50, isClear, "the gap between"}}},
        {3, "triangle", {{33, 50, isRed, "the tip"}, {33, 47, isClear, "beside the tip"}, {31, 47, isRed, "the triangle's base"},
                         {42, 50, isRed, "before the next"}, {37, 50, isClear, "the gap between"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage img = dashed(c.cap);
        expectPixels(img, c.probes);
        // The line's own ends stay flat.
        expectPixels(img, {{11, 50, isRed, "first dash"}, {7, 50, isClear, "before the line"}, {89, 50, isRed, "last dash"},
                           {93, 50, isClear, "after the line"}});
    }
}

// Damaged pens and brushes of this family: each is refused or drawn bounded, and the records
// after it still draw.
TEST(EmfPlusRobustness, DamagedPensAndGradients)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::initializer_list<float> square = {0, 0, 100, 0, 100, 100, 0, 100};
    // 100 000 boundary points round a circle: drawn, thinned out.
    Bytes many;
    many.u32(kVer).u32(3).u32(0).u32(4).u32(kRed).fs({50, 50}).u32(1).u32(kBlue).u32(100000);
    for (int i = 0; i < 100000; ++i)
        many.f(float(50 + 50 * std::cos(i * 2 * M_PI / 100000))).f(float(50 + 50 * std::sin(i * 2 * M_PI / 100000)));
    struct Case {
        const char* what;
        int kind;
        QByteArray object;
    };
    const Case cases[] = {
        {"surround colours past the end", EmfPlus::Brush, Bytes().u32(kVer).u32(3).u32(0).u32(4).u32(kRed).fs({50, 50}).u32(0x40000000)},
        {"boundary points past the end", EmfPlus::Brush, Bytes().u32(kVer).u32(3).u32(0).u32(4).u32(kRed).fs({50, 50}).u32(1).u32(kBlue).u32(0x10000000).fs({0, 0})},
        {"boundary path larger than the brush", EmfPlus::Brush, Bytes().u32(kVer).u32(3).u32(1).u32(4).u32(kRed).fs({50, 50}).u32(0).u32(0x7FFFFFF0)},
        {"centre not a number", EmfPlus::Brush, pathGradient(kRed, {nan, 50}, {kBlue}, square)},
        {"boundary at infinity", EmfPlus::Brush, pathGradient(kRed, {50, 50}, {kBlue}, {0, 0, inf, 0, 100, 100})},
        {"two boundary points", EmfPlus::Brush, pathGradient(kRed, {50, 50}, {kBlue}, {0, 0, 100, 100})},
        {"focus scales not numbers", EmfPlus::Brush, pathGradient(kRed, {50, 50}, {kBlue}, square, 0x40, Bytes().u32(2).fs({nan, inf}))},
        {"preset colours past the end", EmfPlus::Brush, pathGradient(kRed, {50, 50}, {kBlue}, square, 0x04, Bytes().u32(0x20000000).fs({0, 1}))},
        {"blend factors not numbers", EmfPlus::Brush, pathGradient(kRed, {50, 50}, {kBlue}, square, 0x08, Bytes().u32(2).fs({nan, 1}).fs({0, nan}))},
        {"boundary of 100 000 points", EmfPlus::Brush, many},
        {"compound places past the end", EmfPlus::Pen, plusPen(10, kBlue, 0x400, Bytes().u32(0x40000000))},
        {"compound places not numbers", EmfPlus::Pen, plusPen(10, kBlue, 0x400, Bytes().u32(2).fs({nan, 1}))},
        {"pen transform not numbers", EmfPlus::Pen, plusPen(10, kBlue, 0x1, Bytes().fs({nan, 0, 0, inf, 0, 0}))},
        {"pen transform without area", EmfPlus::Pen, plusPen(10, kBlue, 0x1, Bytes().fs({0, 0, 0, 0, 0, 0}))},
        {"pen transform huge", EmfPlus::Pen, plusPen(10, kBlue, 0x1 | 0x200, Bytes().fs({1e30f, 0, 0, 1e30f, 0, 0}).u32(1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = render(plusFile([&](EmfPlus& p) {
            p.rec(kSetRenderingOrigin, 0, Bytes().u32(0x7FFFFFFF).u32(-0x7FFFFFFF));
            p.object(c.kind, 3, c.object);
            if (c.kind == EmfPlus::Brush)
                p.rec(EmfPlus::FillRects, 0, Bytes().u32(3).u32(1).fs({0, 0, 100, 50}));
            else
                p.rec(EmfPlus::DrawRects, 3, Bytes().u32(1).fs({10, 10, 80, 30}));
            p.rec(EmfPlus::FillRects, S, fillRect(0, 60, 100, 40));
        }));
        expectPixels(img, {{50, 80, isRed, "the fill after it"}});
    }
}

// The drawing records, each in red on a clear picture.
TEST(EmfPlusDrawing, Shapes)
{
    struct Case {
        const char* what;
        std::function<void(EmfPlus&)> draw;
        std::initializer_list<Probe> probes;
    };
    const QByteArray pen = plusPen(6, kRed);
    const Case cases[] = {
        {"rectangles with 16-bit coordinates",
         [](EmfPlus& p) { p.rec(EmfPlus::FillRects, S | 0x4000, Bytes().u32(kRed).u32(2).u16(0).u16(0).u16(20).u16(20).u16(80).u16(80).u16(20).u16(20)); },
         {{10, 10, isRed, "first"}, {90, 90, isRed, "second"}, {50, 50, isClear, "between"}}},
        {"polygon with relative points",
         [](EmfPlus& p) {
             // (10,10), then +60 x, then +60 y: 7-bit steps are one byte, 60 fits.
             QByteArray pts;
             for (int v : {10, 10, 60, 0, 0, 60})
                 pts.append(char(v));
             p.rec(EmfPlus::FillPolygon, S | 0x0800, Bytes().u32(kRed).u32(3).raw(pts));
         },
         {{60, 30, isRed, "inside the triangle"}, {20, 60, isClear, "outside"}}},
        {"ellipse", [](EmfPlus& p) { p.rec(EmfPlus::FillEllipse, S, Bytes().u32(kRed).fs({0, 0, 100, 100})); },
         {{50, 50, isRed, "centre"}, {4, 4, isClear, "corner"}}},
        {"pie, clockwise from the x axis",
         [](EmfPlus& p) { p.rec(EmfPlus::FillPie, S, Bytes().u32(kRed).fs({0, 90}).fs({0, 0, 100, 100})); },
         {{70, 70, isRed, "lower right"}, {30, 30, isClear, "upper left"}, {70, 30, isClear, "upper right"}}},
        {"arc",
         [&](EmfPlus& p) { p.object(EmfPlus::Pen, 2, pen).rec(EmfPlus::DrawArc, 2, Bytes().fs({180, 180}).fs({10, 10, 80, 80})); },
         {{50, 11, isRed, "top of the circle"}, {50, 89, isClear, "bottom"}}},
        {"ellipse outline", [&](EmfPlus& p) { p.object(EmfPlus::Pen, 2, pen).rec(EmfPlus::DrawEllipse, 2, Bytes().fs({10, 10, 80, 80})); },
         {{89, 50, isRed, "right"}, {50, 50, isClear, "centre"}}},
        {"path object with a closed figure",
         [](EmfPlus& p) {
             QByteArray types("\x00\x01\x01\x81", 4);
             p.object(EmfPlus::Path, 4, plusPath({{10, 10}, {90, 10}, {90, 90}, {10, 90}}, types))
                 .rec(EmfPlus::FillPath, S | 4, Bytes().u32(kRed));
         },
         {{50, 50, isRed, "inside"}, {5, 50, isClear, "outside"}}},
        {"path with run-length types and a Bezier",
         [](EmfPlus& p) {
             // One start point, then a run of three Bezier points closed at the end.
             Bytes b;
             b.u32(0xDBC01002).u32(4).u32(0x1000).fs({10, 90, 10, 10, 90, 10, 90, 90});
             b.raw(QByteArray("\x41\x00\xC3\x83", 4)); // 1 x start, 3 x Bezier (closing)
             p.object(EmfPlus::Path, 4, b).rec(EmfPlus::FillPath, S | 4, Bytes().u32(kRed));
         },
         {{50, 50, isRed, "under the curve"}, {50, 5, isClear, "above it"}}},
        {"region: a rectangle less another",
         [](EmfPlus& p) {
             Bytes r;
             r.u32(0xDBC01002).u32(2).u32(4 /* exclude */).u32(0x10000000).fs({0, 0, 100, 100}).u32(0x10000000).fs({25, 25, 50, 50});
             p.object(EmfPlus::Region, 5, r).rec(EmfPlus::FillRegion, S | 5, Bytes().u32(kRed));
         },
         {{10, 10, isRed, "kept"}, {50, 50, isClear, "excluded"}}},
        {"closed curve through four points",
         [](EmfPlus& p) { p.rec(EmfPlus::FillClosedCurve, S, Bytes().u32(kRed).f(0.5f).u32(4).fs({50, 10, 90, 50, 50, 90, 10, 50})); },
         {{50, 50, isRed, "inside"}, {50, 8, isClear, "beyond the top point"}}},
        {"open curve, second segment only",
         [&](EmfPlus& p) {
             p.object(EmfPlus::Pen, 2, pen).rec(EmfPlus::DrawCurve, 2, Bytes().f(0.5f).u32(1).u32(1).u32(3).fs({10, 20, 50, 20, 90, 20}));
         },
         {{70, 20, isRed, "second segment"}, {30, 20, isClear, "first segment"}}},
        {"Bezier",
         [&](EmfPlus& p) { p.object(EmfPlus::Pen, 2, pen).rec(EmfPlus::DrawBeziers, 2, Bytes().u32(4).fs({10, 50, 10, 50, 90, 50, 90, 50})); },
         {{50, 50, isRed, "on the curve"}}},
        {"closed lines",
         [&](EmfPlus& p) { p.object(EmfPlus::Pen, 2, pen).rec(EmfPlus::DrawLines, 0x2000 | 2, Bytes().u32(3).fs({10, 10, 90, 10, 10, 90})); },
         {{10, 50, isRed, "closing side"}}},
        {"clear", [](EmfPlus& p) { p.rec(EmfPlus::Clear, 0, Bytes().u32(kRed)); }, {{0, 0, isRed, "corner"}, {99, 99, isRed, "corner"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectPixels(render(plusFile(c.draw)), c.probes);
    }
}

// World and page transforms, clipping, the save stack and containers.
TEST(EmfPlusState, TransformsClipsSavesAndContainers)
{
    struct Case {
        const char* what;
        std::function<void(EmfPlus&)> setup;
        std::initializer_list<Probe> probes; // after a red fill of (0, 0, 20, 20)
    };
    const Case cases[] = {
        {"translate", [](EmfPlus& p) { p.rec(EmfPlus::TranslateWorldTransform, 0, Bytes().fs({50, 50})); },
         {{60, 60, isRed, "moved"}, {10, 10, isClear, "origin"}}},
        {"scale then translate, appended",
         [](EmfPlus& p) {
             p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({2, 2})).rec(EmfPlus::TranslateWorldTransform, 0x2000, Bytes().fs({10, 0}));
         },
         {{15, 35, isRed, "scaled, then moved by 10"}, {5, 5, isClear, "before the move"}}},
        {"translate prepended to a scale",
         [](EmfPlus& p) {
             p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({2, 2})).rec(EmfPlus::TranslateWorldTransform, 0, Bytes().fs({10, 0}));
         },
         {{25, 35, isRed, "moved by 20"}, {15, 35, isClear, "before"}}},
        {"rotate a quarter turn about the origin, then move right",
         [](EmfPlus& p) {
             p.rec(EmfPlus::TranslateWorldTransform, 0, Bytes().fs({50, 0})).rec(EmfPlus::RotateWorldTransform, 0, Bytes().f(90));
         },
         {{40, 10, isRed, "left of the move"}, {60, 10, isClear, "right of it"}}},
        {"set then reset",
         [](EmfPlus& p) { p.rec(EmfPlus::SetWorldTransform, 0, Bytes().fs({1, 0, 0, 1, 70, 70})).rec(EmfPlus::ResetWorldTransform, 0); },
         {{10, 10, isRed, "at the origin"}}},
        {"page in millimetres at 96 dpi: 20 mm are 75.6 pixels",
         [](EmfPlus& p) { p.rec(EmfPlus::SetPageTransform, 6, Bytes().f(1)); },
         {{74, 74, isRed, "inside"}, {78, 78, isClear, "outside"}}},
        {"clip rectangle intersected",
         [](EmfPlus& p) { p.rec(EmfPlus::SetClipRect, 1 << 8, Bytes().fs({0, 0, 10, 100})); },
         {{5, 5, isRed, "inside the clip"}, {15, 5, isClear, "outside"}}},
        {"clip excluding a rectangle, then offset",
         [](EmfPlus& p) { p.rec(EmfPlus::SetClipRect, 4 << 8, Bytes().fs({0, 0, 10, 10})).rec(EmfPlus::OffsetClip, 0, Bytes().fs({5, 5})); },
         {{2, 2, isRed, "left uncovered by the move"}, {10, 10, isClear, "the moved hole"}}},
        {"clip rectangles apart leave nothing",
         [](EmfPlus& p) { p.rec(EmfPlus::SetClipRect, 0, Bytes().fs({0, 0, 5, 5})).rec(EmfPlus::SetClipRect, 1 << 8, Bytes().fs({10, 10, 5, 5})); },
         {{2, 2, isClear, "first"}, {12, 12, isClear, "second"}}},
        {"clip region: everything but a square",
         [](EmfPlus& p) {
             p.object(EmfPlus::Region, 6, Bytes().u32(0xDBC01002).u32(2).u32(4).u32(0x10000003).u32(0x10000000).fs({5, 5, 10, 10}));
             p.rec(EmfPlus::SetClipRegion, 6, QByteArray());
         },
         {{2, 2, isRed, "outside the square"}, {10, 10, isClear, "the square"}, {18, 18, isRed, "outside again"}}},
        {"clip reset", [](EmfPlus& p) { p.rec(EmfPlus::SetClipRect, 0, Bytes().fs({50, 50, 10, 10})).rec(EmfPlus::ResetClip, 0); },
         {{10, 10, isRed, "no clip"}}},
        {"save and restore",
         [](EmfPlus& p) {
             p.rec(EmfPlus::Save, 0, Bytes().u32(7))
                 .rec(EmfPlus::TranslateWorldTransform, 0, Bytes().fs({50, 50}))
                 .rec(EmfPlus::SetClipRect, 0, Bytes().fs({0, 0, 1, 1}))
                 .rec(EmfPlus::Restore, 0, Bytes().u32(7));
         },
         {{10, 10, isRed, "transform and clip restored"}}},
        {"container mapping 10 x 10 onto 50 x 50 at (50, 50)",
         [](EmfPlus& p) { p.rec(EmfPlus::BeginContainer, 2, Bytes().fs({50, 50, 50, 50}).fs({0, 0, 10, 10}).u32(3)); },
         {{60, 60, isRed, "inside the container"}, {10, 10, isClear, "outside"}}},
        {"a world transform set in a container is relative to it",
         [](EmfPlus& p) {
             p.rec(EmfPlus::BeginContainer, 2, Bytes().fs({50, 0, 10, 10}).fs({0, 0, 10, 10}).u32(3))
                 .rec(EmfPlus::SetWorldTransform, 0, Bytes().fs({1, 0, 0, 1, 0, 50}));
         },
         {{60, 60, isRed, "both offsets"}, {10, 60, isClear, "without the container's"}}},
        {"container ended",
         [](EmfPlus& p) {
             p.rec(EmfPlus::BeginContainerNoParams, 0, Bytes().u32(1))
                 .rec(EmfPlus::TranslateWorldTransform, 0, Bytes().fs({50, 50}))
                 .rec(EmfPlus::EndContainer, 0, Bytes().u32(1));
         },
         {{10, 10, isRed, "back at the origin"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectPixels(render(plusFile([&](EmfPlus& p) {
                         c.setup(p);
                         p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 20, 20));
                     })),
                     c.probes);
    }
}

namespace {

// A 32-bit ARGB bitmap image object of w x h pixels.
QByteArray bitmapObject(int w, int h, std::initializer_list<uint32_t> px)
{
    Bytes b;
    b.u32(0xDBC01002).u32(1).u32(w).u32(h).u32(4 * w).u32(0x0026200A).u32(0);
    for (uint32_t v : px)
        b.u32(v);
    return b;
}

QByteArray drawImage(int id, QRectF src, QRectF dst)
{
    (void)id;
    return Bytes().u32(0xFF).u32(2).fs({float(src.x()), float(src.y()), float(src.width()), float(src.height())})
        .fs({float(dst.x()), float(dst.y()), float(dst.width()), float(dst.height())});
}

// An image object that holds a metafile.
QByteArray metafileObject(const QByteArray& file)
{
    return Bytes().u32(0xDBC01002).u32(2).u32(3).u32(file.size()).raw(file);
}

} // namespace

// Images: bitmaps by pixel format and as PNG, source rectangles, metafiles, objects in
// pieces, and nesting that stops at its limit.
TEST(EmfPlusDrawing, Images)
{
    const QByteArray twoPixels = bitmapObject(2, 1, {kRed, kBlue});
    QImage whole = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, twoPixels).rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 2, 1}, {0, 0, 100, 100}));
    }));
    expectPixels(whole, {{20, 50, isRed, "left pixel"}, {80, 50, isBlue, "right pixel"}});
    QImage part = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, twoPixels).rec(EmfPlus::DrawImage, 1, drawImage(1, {1, 0, 1, 1}, {0, 0, 100, 100}));
    }));
    expectPixels(part, {{20, 50, isBlue, "the source rectangle's pixel"}});

    // Points: a parallelogram given by three corners (here mirrored left to right).
    QImage mirrored = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, twoPixels)
            .rec(EmfPlus::DrawImagePoints, 1, Bytes().u32(0xFF).u32(2).fs({0, 0, 2, 1}).u32(3).fs({100, 0, 0, 0, 100, 100}));
    }));
    expectPixels(mirrored, {{20, 50, isBlue, "mirrored"}, {80, 50, isRed, "mirrored"}});

    // A PNG file as the image.
    QImage src(4, 4, QImage::Format_ARGB32);
    src.fill(QColor(0, 255, 0));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    src.save(&buf, "PNG");
    QImage fromPng = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, Bytes().u32(0xDBC01002).u32(1).u32(0).u32(0).u32(0).u32(0).u32(1).raw(png))
            .rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 4, 4}, {0, 0, 50, 50}));
    }));
    expectPixels(fromPng, {{25, 25, isGreen, "inside"}, {75, 75, isClear, "outside"}});
    // A file of another format is not an EMF+ bitmap: left out, whatever Qt could read.
    QByteArray ppm;
    QBuffer ppmBuf(&ppm);
    ppmBuf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&ppmBuf, "PPM"));
    QImage fromPpm = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, Bytes().u32(0xDBC01002).u32(1).u32(0).u32(0).u32(0).u32(0).u32(1).raw(ppm))
            .rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 4, 4}, {0, 0, 50, 50}));
    }));
    expectPixels(fromPpm, {{25, 25, isClear, "not drawn"}});

    // The same bitmap in two pieces, the first marked as continued.
    const QByteArray big = bitmapObject(2, 1, {kRed, kBlue});
    QImage pieces = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, Bytes().u32(big.size()).raw(big.left(20)), true)
            .object(EmfPlus::Image, 1, Bytes().u32(big.size()).raw(big.mid(20)), true)
            .rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 2, 1}, {0, 0, 100, 100}));
    }));
    expectPixels(pieces, {{20, 50, isRed, "put together"}, {80, 50, isBlue, "put together"}});

    // A metafile image: an EMF+ file that fills itself red, drawn into the right half.
    const QByteArray inner = plusFile([](EmfPlus& p) { p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 100, 100)); });
    QImage nested = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, metafileObject(inner)).rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 100, 100}, {50, 0, 50, 100}));
    }));
    expectPixels(nested, {{75, 50, isRed, "the nested file"}, {25, 50, isClear, "beside it"}});

    // A placeable WMF as GDI+ stores it (its header padded to 24 bytes), its source
    // rectangle in the WMF's own units: 1000 units at 1000 per inch, red on the left half.
    Wmf wmf(QRect(0, 0, 1000, 1000), 1000);
    wmf.rec(meta::CREATEBRUSHINDIRECT, {0, 0x00FF, 0, 0});
    wmf.rec(meta::SELECTOBJECT, {0});
    wmf.rec(meta::RECTANGLE, {1000, 500, 0, 0});
    QByteArray placeable = wmf.finish();
    placeable.insert(22, QByteArray(2, '\0'));
    QImage fromWmf = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, Bytes().u32(0xDBC01002).u32(2).u32(2).u32(placeable.size()).raw(placeable))
            .rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 1000, 1000}, {0, 0, 100, 100}));
    }));
    expectPixels(fromWmf, {{25, 50, isRed, "the WMF's left half"}, {75, 50, isClear, "its right half"}});

    // Metafiles inside metafiles: a chain a few deep draws, a deeper one stops at the limit.
    auto chain = [&](int depth) {
        QByteArray file = inner;
        for (int i = 0; i < depth; ++i) {
            file = plusFile([&](EmfPlus& p) {
                p.object(EmfPlus::Image, 1, metafileObject(file)).rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 100, 100}, {0, 0, 100, 100}));
            });
        }
        return render(file);
    };
    EXPECT_TRUE(isRed(chain(3).pixel(50, 50)));
    EXPECT_TRUE(isClear(chain(12).pixel(50, 50)));
}

namespace {

constexpr uint16_t kSerializableObject = 0x4038, kSetInterpolationMode = 0x4021;
constexpr int kImageAttributes = 8; // object kind
constexpr uint16_t kEffect = 0x2000;  // DrawImagePoints: apply the last image effect

// A bitmap image object in any pixel format, its rows given as bytes (and a palette for
// indexed formats).
QByteArray rawBitmap(int w, int h, int stride, uint32_t format, const QByteArray& rows, std::initializer_list<uint32_t> palette = {})
{
    Bytes b;
    b.u32(0xDBC01002).u32(1).u32(w).u32(h).u32(stride).u32(format).u32(0);
    if (palette.size()) {
        b.u32(0).u32(int64_t(palette.size()));
        for (uint32_t c : palette)
            b.u32(c);
    }
    return b.raw(rows);
}

QByteArray attributesObject(uint32_t wrap, uint32_t clamp = 0, uint32_t objectClamp = 0)
{
    return Bytes().u32(0xDBC01002).u32(0).u32(wrap).u32(clamp).u32(objectClamp).u32(0);
}

QByteArray drawImageWith(int attributes, QRectF src, QRectF dst)
{
    return Bytes().u32(attributes).u32(2).fs({float(src.x()), float(src.y()), float(src.width()), float(src.height())})
        .fs({float(dst.x()), float(dst.y()), float(dst.width()), float(dst.height())});
}

// DrawImagePoints of a whole w x h bitmap into three corners.
QByteArray drawPoints(int attributes, QRectF src, std::initializer_list<float> corners)
{
    return Bytes().u32(attributes).u32(2).fs({float(src.x()), float(src.y()), float(src.width()), float(src.height())}).u32(3).fs(corners);
}

bool isWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240 && qAlpha(c) > 240; }
bool isBlack(QRgb c) { return qRed(c) < 16 && qGreen(c) < 16 && qBlue(c) < 16 && qAlpha(c) > 240; }
bool halfAlpha(QRgb c) { return qAlpha(c) > 100 && qAlpha(c) < 156; }

} // namespace

// Image attributes: a source rectangle larger than its bitmap is tiled, mirrored or clamped
// to a colour; clamped to the source rectangle, smoothing takes nothing from beyond it.
TEST(EmfPlusImages, WrapModes)
{
    const QByteArray across = bitmapObject(2, 1, {kRed, kBlue});
    const QByteArray down = bitmapObject(1, 2, {kRed, kBlue});
    using Check = bool (*)(QRgb);
    struct Case {
        const char* what;
        const QByteArray& bitmap;
        int attributes; // object 2's wrap mode, or -1 for none
        uint32_t clamp;
        QRectF src;
        bool vertical;
        Check quarters[4];
    };
    const Case cases[] = {
        {"no attributes", across, -1, 0, {0, 0, 4, 1}, false, {isRed, isBlue, isClear, isClear}},
        {"tile", across, 0, 0, {0, 0, 4, 1}, false, {isRed, isBlue, isRed, isBlue}},
        {"tile from before the bitmap", across, 0, 0, {-2, 0, 4, 1}, false, {isRed, isBlue, isRed, isBlue}},
        {"flip x", across, 1, 0, {0, 0, 4, 1}, false, {isRed, isBlue, isBlue, isRed}},
        {"flip y", down, 2, 0, {0, 0, 1, 4}, true, {isRed, isBlue, isBlue, isRed}},
        {"flip xy, across", across, 3, 0, {0, 0, 4, 1}, false, {isRed, isBlue, isBlue, isRed}},
        {"flip xy, down", down, 3, 0, {0, 0, 1, 4}, true, {isRed, isBlue, isBlue, isRed}},
        {"clamp to a colour", across, 4, kGreen, {0, 0, 4, 1}, false, {isRed, isBlue, isGreen, isGreen}},
        {"clamp, all outside", across, 4, kGreen, {4, 0, 4, 1}, false, {isGreen, isGreen, isGreen, isGreen}},
        {"clamp to nothing", across, 4, 0, {0, 0, 4, 1}, false, {isRed, isBlue, isClear, isClear}},
        {"a source of negative width mirrors", across, -1, 0, {2, 0, -2, 1}, false, {isBlue, isBlue, isRed, isRed}},
        {"tiled, mirrored by the source", across, 0, 0, {4, 0, -4, 1}, false, {isBlue, isRed, isBlue, isRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = render(plusFile([&](EmfPlus& p) {
            p.object(EmfPlus::Image, 1, c.bitmap);
            if (c.attributes >= 0)
                p.object(kImageAttributes, 2, attributesObject(uint32_t(c.attributes), c.clamp));
            p.rec(kSetInterpolationMode, 5); // nearest neighbour
            p.rec(EmfPlus::DrawImage, 1, drawImageWith(c.attributes >= 0 ? 2 : 0xFF, c.src, {0, 0, 100, 100}));
        }));
        for (int q = 0; q < 4; ++q) {
            const int at = 12 + 25 * q;
            expectPixels(img, {{c.vertical ? 50 : at, c.vertical ? at : 50, c.quarters[q], "quarter"}});
        }
    }

    // DrawImagePoints takes the attributes too: tiled into a mirrored parallelogram.
    QImage points = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, across).object(kImageAttributes, 2, attributesObject(1));
        p.rec(kSetInterpolationMode, 5).rec(EmfPlus::DrawImagePoints, 1, drawPoints(2, {0, 0, 3, 1}, {99, 0, 0, 0, 99, 99}));
    }));
    expectPixels(points, {{83, 50, isRed, "first tile, mirrored"}, {50, 50, isBlue, "second pixel"}, {16, 50, isBlue, "flipped tile"}});

    // Smoothed: clamped to the source rectangle (the left pixel) it stays red to its edge;
    // clamped to the bitmap, the edge takes in some of the blue beside it.
    auto edge = [&](uint32_t objectClamp) {
        return render(plusFile([&](EmfPlus& p) {
            p.object(EmfPlus::Image, 1, across).object(kImageAttributes, 2, attributesObject(4, 0, objectClamp));
            p.rec(EmfPlus::DrawImage, 1, drawImageWith(2, {0, 0, 1, 1}, {0, 0, 100, 100}));
        })).pixel(99, 50);
    };
    EXPECT_TRUE(isRed(edge(0)) && qBlue(edge(0)) < 8) << std::hex << edge(0);
    EXPECT_GT(qBlue(edge(1)), 40) << std::hex << edge(1);

    // Source rectangles of absurd sizes, with every wrap mode: a picture, promptly.
    for (uint32_t wrap : {0u, 3u, 4u}) {
        for (QRectF src : {QRectF(0, 0, 1e9, 1e9), QRectF(-1e30, -1e30, 2e30, 2e30), QRectF(0, 0, 1e-30, 1e-30), QRectF(1e9, 0, -1e-9, 1)}) {
            QImage img = render(plusFile([&](EmfPlus& p) {
                p.object(EmfPlus::Image, 1, across).object(kImageAttributes, 2, attributesObject(wrap, kGreen));
                p.rec(EmfPlus::DrawImage, 1, drawImageWith(2, src, {0, 0, 100, 100}));
            }));
            EXPECT_FALSE(img.isNull());
        }
    }
}

// Bitmap pixel formats beyond 32-bit ones: 16-bit ARGB1555 and grey, 48-bit RGB, 64-bit
// ARGB and premultiplied ARGB, indexed formats through their palette.
TEST(EmfPlusImages, PixelFormats)
{
    auto le16 = [](std::initializer_list<int> vs) {
        Bytes b;
        for (int v : vs)
            b.u16(v);
        return QByteArray(b);
    };
    using Check = bool (*)(QRgb);
    struct Case {
        const char* what;
        QByteArray bitmap; // 2 x 1 pixels
        Check left, right;
    };
    const Case cases[] = {
        {"ARGB1555", rawBitmap(2, 1, 4, 0x00061007, le16({0x8000 | (31 << 10), 31})), isRed, isClear},
        {"ARGB1555 blue", rawBitmap(2, 1, 4, 0x00061007, le16({0x8000 | 31, 0x8000 | (31 << 5)})), isBlue, isGreen},
        {"grey 16", rawBitmap(2, 1, 4, 0x00101004, le16({0xFFFF, 0x0000})), isWhite, isBlack},
        {"RGB 48 (stored B, G, R)", rawBitmap(2, 1, 12, 0x0010300C, le16({0, 0, 0xFFFF, 0xFFFF, 0, 0})), isRed, isBlue},
        {"ARGB 64", rawBitmap(2, 1, 16, 0x0034400D, le16({0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0x8000})), isRed, halfAlpha},
        {"PARGB 64", rawBitmap(2, 1, 16, 0x001A400E, le16({0, 0, 0xFFFF, 0xFFFF, 0, 0x8000, 0, 0x8000})), isRed,
         [](QRgb c) { return halfAlpha(c) && qGreen(c) > 100 && qRed(c) < 20; }},
        {"1 bpp", rawBitmap(2, 1, 4, 0x00030101, QByteArray("\x40\0\0\0", 4), {kRed, kBlue}), isRed, isBlue},
        {"4 bpp", rawBitmap(2, 1, 4, 0x00030402, QByteArray("\x21\0\0\0", 4), {0xFF000000, kBlue, kRed}), isRed, isBlue},
        {"8 bpp, index past the palette", rawBitmap(2, 1, 4, 0x00030803, QByteArray("\x01\x07\0\0", 4), {kRed, kBlue}), isBlue, isBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = render(plusFile([&](EmfPlus& p) {
            p.object(EmfPlus::Image, 1, c.bitmap).rec(kSetInterpolationMode, 5).rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 2, 1}, {0, 0, 100, 100}));
        }));
        expectPixels(img, {{25, 50, c.left, "left pixel"}, {75, 50, c.right, "right pixel"}});
    }
    // Rows shorter than the format needs, and a palette longer than the object, are refused.
    for (const QByteArray& bad : {rawBitmap(2, 1, 8, 0x0010300C, QByteArray(8, '\xFF')), rawBitmap(2, 1, 4, 0x0034400D, QByteArray(16, '\xFF')),
                                  QByteArray(Bytes().u32(0xDBC01002).u32(1).u32(2).u32(1).u32(4).u32(0x00030803).u32(0).u32(0).u32(255).u32(kRed).u32(0))}) {
        QImage img = render(plusFile([&](EmfPlus& p) {
            p.object(EmfPlus::Image, 1, bad).rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 2, 1}, {0, 0, 100, 100}));
        }));
        EXPECT_EQ(count(img, isClear), 100 * 100);
    }
}

// A metafile image drawn into a turned parallelogram fills that shape, not its bounding
// box; and a metafile image stays inside the clip around it, nested or not, EMF+ or EMF.
TEST(EmfPlusImages, MetafileShapeAndClip)
{
    const QByteArray plusRed = plusFile([](EmfPlus& p) { p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 100, 100)); });
    Emf emf(QRect(0, 0, 1000, 1000));
    emfBlueRect(emf, QRect(0, 0, 100, 100));
    const QByteArray emfBlue = emf.finish();
    struct Inner {
        const char* what;
        const QByteArray& file;
        bool (*colour)(QRgb);
    };
    for (const Inner& in : {Inner{"EMF+", plusRed, isRed}, Inner{"EMF", emfBlue, isBlue}}) {
        SCOPED_TRACE(in.what);
        // A diamond: corners top, right and left of the picture.
        auto diamond = [&](EmfPlus& p) {
            p.object(EmfPlus::Image, 1, metafileObject(in.file))
                .rec(EmfPlus::DrawImagePoints, 1, drawPoints(0xFF, {0, 0, 100, 100}, {50, 0, 100, 50, 0, 50}));
        };
        expectPixels(render(plusFile(diamond)), {{50, 50, in.colour, "the middle"}, {50, 10, in.colour, "near the top corner"},
                                                 {10, 10, isClear, "the bounding box's corner"}, {90, 90, isClear, "the bounding box's corner"}});
        // The outer file's clip: its left half.
        const QByteArray clipped = plusFile([&](EmfPlus& p) {
            p.rec(EmfPlus::SetClipRect, 0, Bytes().fs({0, 0, 50, 100}));
            diamond(p);
        });
        expectPixels(render(clipped), {{40, 50, in.colour, "inside the clip"}, {60, 50, isClear, "outside the clip"},
                                       {10, 10, isClear, "outside the diamond"}});
        // Nested once more, inside a clip to the top half: both clips hold.
        const QByteArray twice = plusFile([&](EmfPlus& p) {
            p.rec(EmfPlus::SetClipRect, 0, Bytes().fs({0, 0, 100, 45}));
            p.object(EmfPlus::Image, 2, metafileObject(clipped)).rec(EmfPlus::DrawImage, 2, drawImage(2, {0, 0, 100, 100}, {0, 0, 100, 100}));
        });
        expectPixels(render(twice), {{40, 40, in.colour, "inside both"}, {40, 55, isClear, "below the outer clip"},
                                     {60, 40, isClear, "beside the inner clip"}});
    }
}

namespace {

QByteArray effect(const char* guid, const QByteArray& params)
{
    return Bytes().raw(plusGuid(guid)).u32(params.size()).raw(params);
}

QByteArray ints(std::initializer_list<int> vs)
{
    Bytes b;
    for (int v : vs)
        b.u32(v);
    return b;
}

// A 100 x 40 bitmap, its left half one colour and its right half another.
QByteArray halves(uint32_t left, uint32_t right)
{
    Bytes b;
    b.u32(0xDBC01002).u32(1).u32(100).u32(40).u32(400).u32(0x0026200A).u32(0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            b.u32(x < 50 ? left : right);
    return b;
}

uint32_t grey(int v) { return 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v); }

const char* const kBlur = "633C80A4-1843-482B-9EF2-BE2834C5FDD4";
const char* const kBrightnessContrast = "D3A1DBE1-8EC4-4C17-9F4C-EA97AD1C343D";
const char* const kColorBalance = "537E597D-251E-48DA-9664-29CA496B70F8";
const char* const kColorCurve = "DD6A0022-58E4-4A67-9D9B-D48EB881A53D";
const char* const kColorLut = "A7CE72A9-0F7F-40D7-B3CC-D0C02D5C3212";
const char* const kColorMatrix = "718F2615-7933-40E3-A511-5F68FE14DD74";
const char* const kHsl = "8B2DD6C3-EB07-4D87-A5F0-7108E26A9C5F";
const char* const kLevels = "99C354EC-2A31-4F3A-8C34-17A803B33A25";
const char* const kRedEye = "74D29D05-69A4-4266-9549-3CC52836B632";
const char* const kSharpen = "63CBF3EE-C526-402C-8F71-62C540BF5142";
const char* const kTint = "1077AF00-2848-4441-9489-44AD4C2D7A2C";

QByteArray swapRedBlue()
{
    Bytes b;
    const float m[25] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    for (float v : m)
        b.f(v);
    return b;
}

} // namespace

// Image effects: the last SerializableObject record's effect applies to images drawn with
// the effect flag, each on known pixels; unknown and short blocks change nothing.
TEST(EmfPlusImages, Effects)
{
    QByteArray lut;
    for (int table = 0; table < 4; ++table) // blue, green, red, alpha
        for (int v = 0; v < 256; ++v)
            lut.append(char(table == 2 ? 255 - v : table == 3 ? v / 2 : v));
    QByteArray matrixShort = swapRedBlue().left(60);
    struct Case {
        const char* what;
        QByteArray effectRecord; // empty: none
        uint32_t left, right;
        uint16_t flag;
        std::initializer_list<Probe> probes;
    };
    const Case cases[] = {
        {"blur", effect(kBlur, Bytes().f(12).u32(0)), kRed, kBlue, kEffect,
         {{49, 20, [](QRgb c) { return qRed(c) > 60 && qBlue(c) > 60; }, "mixed at the edge"}, {20, 20, isRed, "far left"}, {80, 20, isBlue, "far right"}}},
        {"sharpen", effect(kSharpen, Bytes().f(6).f(100)), grey(100), grey(150), kEffect,
         {{48, 20, [](QRgb c) { return qRed(c) < 95; }, "darker before the edge"}, {51, 20, [](QRgb c) { return qRed(c) > 155; }, "lighter after it"},
          {20, 20, [](QRgb c) { return qRed(c) == 100; }, "unchanged far off"}}},
        {"tint towards red", effect(kTint, ints({-120, 100})), grey(128), grey(128), kEffect,
         {{20, 20, [](QRgb c) { return qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60; }, "red"}}},
        {"tint weakened: away from red", effect(kTint, ints({-120, -100})), grey(128), grey(128), kEffect,
         {{20, 20, [](QRgb c) { return qGreen(c) > qRed(c) + 60 && qBlue(c) > qRed(c) + 60; }, "cyan"}}},
        {"saturation down", effect(kHsl, ints({0, -100, 0})), kRed, kBlue, kEffect,
         {{20, 20, [](QRgb c) { return std::abs(qRed(c) - qGreen(c)) < 4 && std::abs(qRed(c) - qBlue(c)) < 4; }, "grey"}}},
        {"lightness up, hue turned half round", effect(kHsl, ints({180, 0, 100})), kRed, kBlue, kEffect,
         {{20, 20, isWhite, "white"}}},
        {"hue turned half round", effect(kHsl, ints({180, 0, 0})), kRed, kBlue, kEffect,
         {{20, 20, [](QRgb c) { return qRed(c) < 20 && qGreen(c) > 235 && qBlue(c) > 235; }, "cyan"}}},
        {"brightness", effect(kBrightnessContrast, ints({100, 0})), grey(100), grey(100), kEffect,
         {{20, 20, [](QRgb c) { return std::abs(qRed(c) - 200) < 3; }, "100 lighter"}}},
        {"contrast up", effect(kBrightnessContrast, ints({0, 100})), grey(100), grey(150), kEffect,
         {{20, 20, isBlack, "black"}, {80, 20, isWhite, "white"}}},
        {"contrast down", effect(kBrightnessContrast, ints({0, -100})), grey(10), grey(240), kEffect,
         {{20, 20, [](QRgb c) { return std::abs(qRed(c) - 128) < 3; }, "mid grey"}, {80, 20, [](QRgb c) { return std::abs(qRed(c) - 128) < 3; }, "mid grey"}}},
        {"levels: highlight", effect(kLevels, ints({50, 0, 0})), grey(100), grey(150), kEffect,
         {{20, 20, [](QRgb c) { return std::abs(qRed(c) - 200) < 3; }, "stretched"}, {80, 20, isWhite, "white"}}},
        {"levels: shadow", effect(kLevels, ints({100, 0, 50})), grey(100), grey(150), kEffect,
         {{20, 20, isBlack, "black"}, {80, 20, [](QRgb c) { return std::abs(qRed(c) - 45) < 3; }, "stretched"}}},
        {"colour balance to red", effect(kColorBalance, ints({100, 0, 0})), grey(100), grey(100), kEffect,
         {{20, 20, [](QRgb c) { return qRed(c) == 255 && qGreen(c) == 100 && qBlue(c) == 100; }, "red alone raised"}}},
        {"colour curve: red's black point", effect(kColorCurve, ints({7, 1, 128})), grey(100), grey(200), kEffect,
         {{20, 20, [](QRgb c) { return qRed(c) == 0 && qGreen(c) == 100; }, "red black"}, {80, 20, [](QRgb c) { return std::abs(qRed(c) - 145) < 3 && qGreen(c) == 200; }, "red stretched"}}},
        {"lookup table", effect(kColorLut, lut), kRed, kBlue, kEffect,
         {{20, 20, [](QRgb c) { return halfAlpha(c) && qRed(c) < 10; }, "red inverted, half alpha"},
          {80, 20, [](QRgb c) { return halfAlpha(c) && qRed(c) > 120 && qBlue(c) > 120; }, "red inverted, half alpha (premultiplied)"}}},
        {"colour matrix", effect(kColorMatrix, swapRedBlue()), kRed, kBlue, kEffect, {{20, 20, isBlue, "swapped"}, {80, 20, isRed, "swapped"}}},
        {"red eye in the left half", effect(kRedEye, ints({1, 0, 0, 50, 40})), kRed, kRed, kEffect,
         {{20, 20, [](QRgb c) { return qRed(c) < 10; }, "corrected"}, {80, 20, isRed, "outside the area"}}},
        {"no effect flag", effect(kColorMatrix, swapRedBlue()), kRed, kBlue, 0, {{20, 20, isRed, "as it is"}}},
        {"no effect record", QByteArray(), kRed, kBlue, kEffect, {{20, 20, isRed, "as it is"}}},
        {"unknown GUID", effect("00000000-0000-0000-0000-000000000001", swapRedBlue()), kRed, kBlue, kEffect, {{20, 20, isRed, "as it is"}}},
        {"short block", effect(kColorMatrix, matrixShort), kRed, kBlue, kEffect, {{20, 20, isRed, "as it is"}}},
        {"non-finite blur", effect(kBlur, Bytes().f(std::numeric_limits<float>::quiet_NaN()).u32(0)), kRed, kBlue, kEffect, {{49, 20, isRed, "as it is"}}},
        {"too many red-eye areas for the block", effect(kRedEye, ints({1000, 0, 0, 50, 40})), kRed, kRed, kEffect, {{20, 20, isRed, "as it is"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = render(plusFile([&](EmfPlus& p) {
            p.object(EmfPlus::Image, 1, halves(c.left, c.right)).rec(kSetInterpolationMode, 5);
            if (!c.effectRecord.isEmpty())
                p.rec(kSerializableObject, 0, c.effectRecord);
            p.rec(EmfPlus::DrawImagePoints, uint16_t(c.flag | 1), drawPoints(0xFF, {0, 0, 100, 40}, {0, 0, 100, 0, 0, 40}));
        }));
        expectPixels(img, c.probes);
    }
    // A later block with an unknown GUID ends the earlier effect.
    QImage ended = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Image, 1, halves(kRed, kBlue)).rec(kSetInterpolationMode, 5);
        p.rec(kSerializableObject, 0, effect(kColorMatrix, swapRedBlue()))
            .rec(kSerializableObject, 0, effect("00000000-0000-0000-0000-000000000001", QByteArray(8, '\0')));
        p.rec(EmfPlus::DrawImagePoints, kEffect | 1, drawPoints(0xFF, {0, 0, 100, 40}, {0, 0, 100, 0, 0, 40}));
    }));
    expectPixels(ended, {{20, 20, isRed, "as it is"}});

    // An effect on a source rectangle far beyond the bitmap's: a picture.
    for (QRectF src : {QRectF(-1e30, -1e30, 2e30, 2e30), QRectF(3e9, 3e9, 1, 1)}) {
        QImage far = render(plusFile([&](EmfPlus& p) {
            p.object(EmfPlus::Image, 1, halves(kRed, kBlue)).rec(kSerializableObject, 0, effect(kBlur, Bytes().f(9).u32(0)));
            p.rec(EmfPlus::DrawImagePoints, kEffect | 1,
                  drawPoints(0xFF, src, {0, 0, 100, 0, 0, 40}));
        }));
        EXPECT_FALSE(far.isNull());
    }

    // A blur that expands the edge softens the bitmap's edges and draws them as far as its
    // radius beyond the rectangle drawn into (here 30 to 70 down); one that does not keeps
    // them hard.
    auto blurred = [&](uint32_t expand, float radius = 10) {
        return render(plusFile([&](EmfPlus& p) {
            p.object(EmfPlus::Image, 1, halves(kRed, kBlue)).rec(kSetInterpolationMode, 5);
            p.rec(kSerializableObject, 0, effect(kBlur, Bytes().f(radius).u32(expand)));
            p.rec(EmfPlus::DrawImagePoints, kEffect | 1, drawPoints(0xFF, {0, 0, 100, 40}, {0, 30, 100, 30, 0, 70}));
        }));
    };
    auto partly = [](QRgb c) { return qAlpha(c) > 10 && qAlpha(c) < 245; };
    auto softRed = [](QRgb c) { return qAlpha(c) > 10 && qAlpha(c) < 245 && qRed(c) > 3 * qBlue(c); };
    auto softBlue = [](QRgb c) { return qAlpha(c) > 10 && qAlpha(c) < 245 && qBlue(c) > 3 * qRed(c); };
    expectPixels(blurred(0), {{20, 26, isClear, "nothing above"}, {20, 30, isRed, "a hard top edge"}, {20, 69, isRed, "a hard bottom edge"},
                              {20, 73, isClear, "nothing below"}});
    expectPixels(blurred(1), {{20, 26, softRed, "soft above"}, {20, 30, partly, "a soft top edge"}, {20, 50, isRed, "solid inside"},
                              {20, 73, softRed, "soft below"}, {20, 18, isClear, "nothing beyond the radius"}, {80, 26, softBlue, "blue's own edge"}});
    // Without a radius there is nothing to expand.
    EXPECT_EQ(blurred(1, 0), blurred(0, 0));
}

namespace {

QByteArray fontObject(const QString& family, float em)
{
    Bytes b;
    b.u32(0xDBC01002).f(em).u32(2).u32(0).u32(0).u32(family.size());
    for (QChar c : family)
        b.u16(c.unicode());
    while (b.d.size() % 4)
        b.d.append('\0');
    return b;
}

QRect inked(const QImage& img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Strings in a layout rectangle by the string format's alignment; driver strings of
// characters at their own positions.
TEST(EmfPlusDrawing, Text)
{
    auto string = [](uint32_t align, QRectF rect) {
        return render(plusFile([&](EmfPlus& p) {
                          QString s = QStringLiteral("Hi");
                          p.object(EmfPlus::Font, 1, fontObject(QStringLiteral("Arial"), 20))
                              .object(EmfPlus::StringFormat, 2, Bytes().u32(0xDBC01002).u32(0).u32(0).u32(align).u32(0).raw(QByteArray(48, '\0')));
                          Bytes b;
                          b.u32(0xFF000000).u32(2).u32(s.size()).fs({float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height())});
                          for (QChar c : s)
                              b.u16(c.unicode());
                          p.rec(EmfPlus::DrawString, S | 1, b);
                      }, {}, 96, QSize(200, 100)),
                      200, 100);
    };
    const QRect left = inked(string(0, QRectF(20, 20, 160, 60)));
    ASSERT_FALSE(left.isNull());
    EXPECT_GE(left.left(), 20);
    EXPECT_LT(left.left(), 30);
    EXPECT_GE(left.top(), 20);
    EXPECT_LT(left.bottom(), 50); // a 20-pixel em from the top of the rectangle
    const QRect centred = inked(string(1, QRectF(20, 20, 160, 60)));
    EXPECT_NEAR(centred.center().x(), 100, 4);
    const QRect far = inked(string(2, QRectF(20, 20, 160, 60)));
    EXPECT_GT(far.right(), 170);
    EXPECT_LE(far.right(), 180);
    // An empty layout rectangle: placed at its point, not clipped.
    const QRect atPoint = inked(string(0, QRectF(150, 40, 0, 0)));
    EXPECT_GE(atPoint.left(), 150);
    EXPECT_GT(atPoint.right(), 160);

    // A font sized in pixels keeps its size on the device under a page in millimetres.
    QImage inMm = render(plusFile([&](EmfPlus& p) {
                             p.rec(EmfPlus::SetPageTransform, 6, Bytes().f(1));
                             p.object(EmfPlus::Font, 1, fontObject(QStringLiteral("Arial"), 20));
                             p.rec(EmfPlus::DrawString, S | 1, Bytes().u32(0xFF000000).u32(0xFF).u32(1).fs({5, 5, 0, 0}).u16('H').u16(0));
                         }, {}, 96, QSize(200, 100)),
                         200, 100);
    const QRect h = inked(inMm);
    ASSERT_FALSE(h.isNull());
    EXPECT_GT(h.height(), 10);
    EXPECT_LT(h.height(), 20);
    EXPECT_GT(h.top(), 15); // the position is in millimetres: 5 mm is 19 pixels

    // Driver string of characters (looked up through the font's character map).
    QImage driver = render(plusFile([&](EmfPlus& p) {
                               p.object(EmfPlus::Font, 1, fontObject(QStringLiteral("Arial"), 20));
                               p.rec(EmfPlus::DrawDriverString, S | 1,
                                     Bytes().u32(0xFF000000).u32(1).u32(0).u32(2).u16('A').u16('B').fs({20, 50, 150, 50}));
                           }, {}, 96, QSize(200, 100)),
                           200, 100);
    const QRect a = inked(driver.copy(0, 0, 100, 100)), b = inked(driver.copy(100, 0, 100, 100));
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_GE(a.left(), 19);
    EXPECT_LT(a.bottom(), 52); // the positions are baselines
    EXPECT_GE(b.left() + 100, 149);
}

// A string in a path gradient brush: its glyphs take the colours the gradient has where
// they lie (as a fill with it shows them).
TEST(EmfPlusDrawing, StringInAPathGradient)
{
    const QString s = QStringLiteral("MM");
    const QByteArray gradient = pathGradient(kRed, {20, 50}, {kBlue}, {0, 0, 100, 0, 100, 100, 0, 100});
    QImage img = render(plusFile([&](EmfPlus& p) {
        p.object(EmfPlus::Font, 1, fontObject(QStringLiteral("Arial"), 40)).object(EmfPlus::Brush, 3, gradient);
        Bytes b;
        b.u32(3).u32(0xFFFFFFFF).u32(s.size()).fs({0, 25, 100, 50});
        for (QChar c : s)
            b.u16(c.unicode());
        p.rec(EmfPlus::DrawString, 1, b);
    }));
    const QImage filled = filledWith(gradient);
    ASSERT_FALSE(img.isNull());
    ASSERT_FALSE(filled.isNull());
    int solid = 0, off = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const QRgb c = img.pixel(x, y), want = filled.pixel(x, y);
            if (qAlpha(c) < 250)
                continue;
            ++solid;
            off += std::abs(qRed(c) - qRed(want)) > 12 || std::abs(qBlue(c) - qBlue(want)) > 12;
        }
    EXPECT_GT(solid, 50);
    EXPECT_EQ(off, 0);
}

namespace {

struct Format {
    uint32_t flags = 0, align = 0, lineAlign = 0;
    int hotkey = 0, trimming = 0;
    std::vector<float> tabs;
    float firstTab = 0;
    float lead = 0, trail = 0, tracking = 1;
    std::vector<int32_t> ranges; // first and length of each character range
};

QByteArray formatObject(const Format& f)
{
    Bytes b;
    b.u32(0xDBC01002).u32(f.flags).u32(0).u32(f.align).u32(f.lineAlign).u32(0).u32(0).f(f.firstTab).u32(f.hotkey);
    b.fs({f.lead, f.trail, f.tracking}).u32(f.trimming).u32(int64_t(f.tabs.size())).u32(int64_t(f.ranges.size() / 2));
    for (float t : f.tabs)
        b.f(t);
    for (int32_t r : f.ranges)
        b.u32(uint32_t(r));
    return b;
}

// One string in black, in a font of em pixels, in the layout rectangle by the format, on a
// picture of the given size.
QImage drawnString(const QString& text, QRectF rect, const Format& f, float em = 20, QSize size = QSize(200, 100),
                   const QString& face = QStringLiteral("Arial"), int style = 0,
                   const std::function<void(EmfPlus&)>& setup = {})
{
    return render(plusFile([&](EmfPlus& p) {
                      if (setup)
                          setup(p);
                      QByteArray font = fontObject(face, em);
                      font[12] = char(style);
                      p.object(EmfPlus::Font, 1, font)
                          .object(EmfPlus::StringFormat, 2, formatObject(f));
                      Bytes b;
                      b.u32(0xFF000000).u32(2).u32(text.size()).fs({float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height())});
                      for (QChar c : text)
                          b.u16(c.unicode());
                      p.rec(EmfPlus::DrawString, S | 1, b);
                  }, {}, 96, size),
                  size.width(), size.height());
}

} // namespace

// String formats: tab stops, trimming, vertical text, hotkey prefixes, the line limit and
// trailing spaces.
TEST(EmfPlusDrawing, StringFormats)
{
    const QRectF wide(10, 10, 180, 80);
    // Tab stops: the text after the tab starts at the stop (first offset plus the distances),
    // in world units.
    struct Tab {
        float stop, scale;
    };
    for (const Tab& t : {Tab{60, 1}, Tab{120, 1}, Tab{30, 2}}) {
        SCOPED_TRACE(t.stop);
        Format f;
        f.tabs = {t.stop};
        f.firstTab = 10;
        const float s = t.scale;
        const QImage img = drawnString(QStringLiteral("I\tI"), QRectF(10 / s, 10 / s, 180 / s, 80 / s), f, 20 / s,
                                       QSize(200, 100), QStringLiteral("Arial"), 0,
                                       [s](EmfPlus& p) { p.rec(EmfPlus::SetPageTransform, 2, Bytes().f(s)); });
        const QRect second = inked(img.copy(30, 0, 170, 100));
        ASSERT_FALSE(second.isNull());
        EXPECT_NEAR(second.left() + 30, 10 + (10 + t.stop) * s, 4);
    }

    // Trimming of a line too long for its rectangle (not clipped, so what is drawn shows):
    // every kind keeps within the rectangle, none runs out of it.
    const QString longLine = QStringLiteral("WWWWWWWW WWWWWWWW WWWWWWWW");
    const QRectF narrow(10, 10, 100, 30);
    struct Trim {
        int trimming;
        bool within;
    };
    for (const Trim& t : {Trim{0, false}, Trim{1, true}, Trim{2, true}, Trim{3, true}, Trim{4, true}, Trim{5, true}}) {
        SCOPED_TRACE(t.trimming);
        Format f;
        f.flags = 0x1000 | 0x4000; // no wrapping, no clipping
        f.trimming = t.trimming;
        const QRect box = inked(drawnString(longLine, narrow, f));
        ASSERT_FALSE(box.isNull());
        EXPECT_EQ(box.right() <= 111, t.within) << box.right();
    }
    // Wrapped text: the last line that fits takes the rest up to its end by word, or by
    // character; with an ellipsis it ends in one.
    {
        Format word, character, ellipsis;
        word.trimming = 2, character.trimming = 1, ellipsis.trimming = 4;
        const QString text = QStringLiteral("II WWWWWWWWWWWWW");
        const QRectF oneLine(10, 10, 100, 26);
        const QRect w = inked(drawnString(text, oneLine, word));
        const QRect c = inked(drawnString(text, oneLine, character));
        const QRect e = inked(drawnString(text, oneLine, ellipsis));
        EXPECT_LT(w.right(), 40); // only "II"
        EXPECT_GT(c.right(), 90); // "II WWW..." up to the edge
        EXPECT_GT(e.right(), w.right() + 5); // "II" and the ellipsis
        EXPECT_LT(e.right(), 70);
    }

    // Vertical text runs down the rectangle.
    {
        Format f;
        f.flags = 0x2;
        const QRect box = inked(drawnString(QStringLiteral("HHHH"), QRectF(60, 0, 60, 100), f));
        ASSERT_FALSE(box.isNull());
        EXPECT_GT(box.height(), 2 * box.width());
        EXPECT_GT(box.left(), 60);
        EXPECT_LE(box.right(), 121);
    }

    // Hotkey prefixes: shown underlines the marked letter, hidden drops the prefix, none
    // draws it.
    {
        Format none, show, hide;
        show.hotkey = 1, hide.hotkey = 2;
        const QImage plain = drawnString(QStringLiteral("xH&"), wide, none);
        const QImage hidden = drawnString(QStringLiteral("x&H&&"), wide, hide);
        const QImage shown = drawnString(QStringLiteral("x&H&&"), wide, show);
        const QImage raw = drawnString(QStringLiteral("x&H&&"), wide, none);
        EXPECT_EQ(hidden, plain);
        EXPECT_GT(inked(raw).width(), inked(plain).width() + 10);
        EXPECT_GT(inked(shown).bottom(), inked(plain).bottom()); // the underline below the baseline
        EXPECT_EQ(inked(shown).left(), inked(plain).left());
    }

    // Underlines and strike-outs sit on their text, at any world scale.
    for (float scale : {1.f, 4.f}) {
        SCOPED_TRACE(scale);
        auto draw = [&](int style) {
            return inked(drawnString(QStringLiteral("HH"), QRectF(10 / scale, 10 / scale, 180 / scale, 80 / scale), Format(),
                                     20 / scale, QSize(200, 100), QStringLiteral("Arial"), style,
                                     [scale](EmfPlus& p) { p.rec(EmfPlus::SetPageTransform, 2, Bytes().f(scale)); }));
        };
        const QRect plain = draw(0), lined = draw(4 | 8);
        ASSERT_FALSE(plain.isNull());
        EXPECT_NEAR(lined.left(), plain.left(), 2);
        EXPECT_NEAR(lined.right(), plain.right(), 6);
        EXPECT_EQ(lined.top(), plain.top());
        EXPECT_GT(lined.bottom(), plain.bottom());
        EXPECT_LT(lined.bottom(), plain.bottom() + 6);
    }

    // Line limit: of two lines in a rectangle one and a half lines tall, only whole ones.
    {
        Format cut, whole;
        cut.flags = 0x4000;
        whole.flags = 0x4000 | 0x2000;
        const QRectF box(10, 10, 180, 36);
        EXPECT_GT(inked(drawnString(QStringLiteral("H\nH"), box, cut)).bottom(), 50);
        EXPECT_LT(inked(drawnString(QStringLiteral("H\nH"), box, whole)).bottom(), 40);
    }

    // Trailing spaces count in the line's width only when measured.
    {
        Format right, measured;
        right.align = 2;
        measured.align = 2, measured.flags = 0x800;
        const QRect a = inked(drawnString(QStringLiteral("H    "), wide, right));
        const QRect b = inked(drawnString(QStringLiteral("H    "), wide, measured));
        EXPECT_GT(a.right(), 180);
        EXPECT_LT(b.right(), a.right() - 15);
    }
}

// Margins keep a share of the em free at each end of the line (the leading one at the
// reading direction's start) and narrow the wrapping width; tracking widens the advances.
TEST(EmfPlusDrawing, StringFormatMarginsAndTracking)
{
    const QRectF wide(10, 10, 180, 80);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto box = [&](uint32_t flags, uint32_t align, float lead, float trail, QRectF rect = QRectF(10, 10, 180, 80)) {
        Format f;
        f.flags = flags, f.align = align, f.lead = lead, f.trail = trail;
        return inked(drawnString(QStringLiteral("HH"), rect, f));
    };
    struct Case {
        const char* what;
        uint32_t flags, align;
        float lead, trail;
        int dx; // expected move of the text, pixels (a 20-pixel em)
    };
    for (const Case& c : {Case{"leading, near", 0, 0, 1, 0, 20}, Case{"trailing, near", 0, 0, 0, 1, 0},
                          Case{"trailing, far", 0, 2, 0, 0.5f, -10}, Case{"leading, far", 0, 2, 1, 0, 0},
                          Case{"both, centred", 0, 1, 1, 0.5f, 5}, Case{"leading, right to left", 1, 0, 1, 0, -20},
                          Case{"trailing, right to left, far", 1, 2, 0, 1, 20},
                          Case{"non-finite and negative keep none", 0, 0, nan, -3, 0}}) {
        SCOPED_TRACE(c.what);
        const QRect plain = box(c.flags, c.align, 0, 0), moved = box(c.flags, c.align, c.lead, c.trail);
        ASSERT_FALSE(plain.isNull());
        EXPECT_NEAR(moved.left() - plain.left(), c.dx, 1);
        EXPECT_EQ(moved.width(), plain.width());
    }
    // Without a width the text moves off its corner the same way.
    const QRect atCorner = box(0, 2, 0, 0, QRectF(150, 40, 0, 0)), offCorner = box(0, 2, 0, 1, QRectF(150, 40, 0, 0));
    EXPECT_NEAR(offCorner.right(), atCorner.right() - 20, 1);
    EXPECT_LE(atCorner.right(), 151);

    // The margins narrow the line: two words that fit side by side wrap with them.
    {
        Format plain, margins;
        margins.lead = margins.trail = 1;
        const QString words = QStringLiteral("HHH HHH");
        const QRect oneLine = inked(drawnString(words, wide, plain));
        const QRectF tight(10, 10, oneLine.width() + 16, 80);
        EXPECT_LT(inked(drawnString(words, tight, plain)).height(), 22);
        EXPECT_GT(inked(drawnString(words, tight, margins)).height(), 30);
    }

    // Tracking: four narrow letters spread over twice their advances; nonsense leaves them be.
    {
        auto spread = [&](float tracking) {
            Format f;
            f.tracking = tracking;
            return inked(drawnString(QStringLiteral("IIII"), wide, f));
        };
        const QRect one = spread(1), two = spread(2), bad = spread(nan), huge = spread(1e30f);
        QFont arial(QStringLiteral("Arial"));
        arial.setPixelSize(20);
        const double advance = QFontMetricsF(arial).horizontalAdvance(QLatin1Char('I'));
        EXPECT_NEAR(two.width() - one.width(), 3 * advance, 2);
        EXPECT_EQ(bad, one);
        EXPECT_FALSE(huge.isNull()); // the first letter is drawn, the others far off
    }

    // Character ranges are for measuring: they neither cut nor mark what is drawn, with tab
    // stops before them or not, ranges past the text's end included.
    for (const std::vector<float>& tabs : {std::vector<float>{}, std::vector<float>{40}}) {
        Format plain, ranged;
        plain.tabs = ranged.tabs = tabs;
        ranged.ranges = {0, 1, 2, 1, 3, 100, -5, 7};
        const QString text = QStringLiteral("Ab\tCd");
        const QImage base = drawnString(text, wide, plain);
        ASSERT_FALSE(inked(base).isNull());
        EXPECT_EQ(drawnString(text, wide, ranged), base);
    }
}

// Driver strings placed from the first position follow the advances, or stack the glyphs
// downwards when vertical; given positions are kept either way; limiting sub-pixel glyphs
// draws the same. As characters and as the named face's glyph numbers.
TEST(EmfPlusDrawing, DriverStringOptions)
{
    const QString face = QStringLiteral("DejaVu Sans");
    QFont font(face);
    font.setPixelSize(20);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!QFontInfo(font).family().startsWith(face) || !raw.isValid())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const QVector<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("HHH"));
    auto draw = [&](bool cmap, uint32_t options, std::vector<float> positions) {
        return render(plusFile([&](EmfPlus& p) {
                          p.object(EmfPlus::Font, 1, fontObject(face, 20));
                          Bytes b;
                          b.u32(0xFF000000).u32(options | (cmap ? 1 : 0)).u32(0).u32(3);
                          for (int i = 0; i < 3; ++i)
                              b.u16(cmap ? 'H' : uint16_t(glyphs[i]));
                          for (float v : positions)
                              b.f(v);
                          p.rec(EmfPlus::DrawDriverString, S | 1, b);
                      }, {}, 96, QSize(200, 200)),
                      200, 200);
    };
    const std::vector<float> first = {40, 40, 0, 0, 0, 0};
    for (bool cmap : {true, false}) {
        SCOPED_TRACE(cmap ? "characters" : "glyph numbers");
        const QRect across = inked(draw(cmap, 4, first)), down = inked(draw(cmap, 4 | 2, first));
        ASSERT_FALSE(across.isNull());
        ASSERT_FALSE(down.isNull());
        EXPECT_GT(across.width(), 2 * across.height());
        EXPECT_GT(down.height(), 2 * down.width());
        EXPECT_NEAR(down.left(), across.left(), 1);
        EXPECT_EQ(down.top(), across.top());
        EXPECT_GT(down.bottom(), 40 + 2 * 20); // two lines below the first baseline
        // Given positions: the vertical flag moves nothing.
        const std::vector<float> given = {40, 40, 100, 60, 40, 150};
        EXPECT_EQ(draw(cmap, 2, given), draw(cmap, 0, given));
        EXPECT_EQ(draw(cmap, 4 | 8, first), draw(cmap, 4, first));
    }
}

// Without font fallback, a character the face lacks is not taken from another face.
TEST(EmfPlusDrawing, NoFontFallbackKeepsToTheFace)
{
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(20);
    const QRawFont face = QRawFont::fromFont(mono);
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(20);
    const QRawFont other = QRawFont::fromFont(sans);
    QChar missing;
    for (char16_t c : {u'\u05D0', u'\u0627', u'\u0E01', u'\u0915', u'\u10D0', u'\u4E00'})
        if (!face.supportsCharacter(QChar(c)) && other.supportsCharacter(QChar(c))) {
            missing = QChar(c);
            break;
        }
    if (missing.isNull() || QFontInfo(mono).family() != QStringLiteral("DejaVu Sans Mono"))
        GTEST_SKIP() << "no character that only another installed face has";
    Format fallback, strict;
    strict.flags = 0x400;
    const QString text = QString(missing) + missing;
    const QImage with = drawnString(text, QRectF(10, 10, 180, 80), fallback, 20, QSize(200, 100), QStringLiteral("DejaVu Sans Mono"));
    const QImage without = drawnString(text, QRectF(10, 10, 180, 80), strict, 20, QSize(200, 100), QStringLiteral("DejaVu Sans Mono"));
    ASSERT_FALSE(inked(with).isNull());
    EXPECT_NE(with, without);
}

// Large strings are drawn from the face's bitmaps: the same pixels whatever was drawn
// before in the same face.
TEST(EmfPlusDrawing, LargeStringsDrawTheSameAfterOtherText)
{
    const Format plain;
    const QString face = QStringLiteral("Courier New");
    const QSize size(400, 200);
    auto large = [&] { return drawnString(QStringLiteral("Pixie"), QRectF(0, 0, 400, 200), plain, 130, size, face, 1); };
    const QImage first = large();
    ASSERT_FALSE(inked(first).isNull());
    // Small bold text in the same face first, as a chart's labels have it.
    for (float em : {13.f, 27.f, 20.f})
        drawnString(QStringLiteral("0 0.2 0.4 Wg B6 IL-4 KO Normalised"), QRectF(0, 0, 400, 200), plain, em, size, face, 1);
    const QImage again = large();
    int differ = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            differ += first.pixel(x, y) != again.pixel(x, y);
    EXPECT_EQ(differ, 0);
}

namespace {

constexpr uint16_t MultiFormatStart = 0x4005, MultiFormatSection = 0x4006, MultiFormatEnd = 0x4007,
                   SetTSGraphics = 0x4039, SetTSClip = 0x403A;

// A terminal-server graphics state: smoothing, text hint, compositing mode and quality,
// rendering origin, text contrast, filter, pixel offset, world-to-device matrix, palette.
QByteArray tsGraphics(int smoothing, int compositing, std::initializer_list<float> matrix = {1, 0, 0, 1, 0, 0},
                      std::initializer_list<uint32_t> palette = {})
{
    Bytes b;
    b.d.append(char(smoothing)).append(char(0)).append(char(compositing)).append(char(0));
    b.u16(3).u16(4).u16(4);
    b.d.append(char(0)).append(char(0));
    b.fs(matrix);
    if (palette.size()) {
        b.u32(0).u32(int64_t(palette.size()));
        for (uint32_t c : palette)
            b.u32(c);
    }
    return b;
}

int partlyCovered(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0 && qAlpha(img.pixel(x, y)) < 255;
    return n;
}

} // namespace

// A terminal server's whole graphics state in one record: smoothing, compositing and the
// world-to-device transform take effect, with or without a palette.
TEST(EmfPlusState, TerminalServerGraphics)
{
    auto ellipse = [](const QByteArray& ts, uint16_t flags) {
        return render(plusFile([&](EmfPlus& p) {
            p.rec(EmfPlus::SetAntiAliasMode, 1);
            p.rec(SetTSGraphics, flags, ts);
            p.rec(EmfPlus::FillEllipse, S, Bytes().u32(kRed).fs({10, 10, 80, 80}));
        }));
    };
    EXPECT_EQ(partlyCovered(ellipse(tsGraphics(3 /* none */, 0), 0)), 0);
    EXPECT_GT(partlyCovered(ellipse(tsGraphics(4 /* anti-alias */, 0), 0)), 20);
    EXPECT_GT(partlyCovered(ellipse(tsGraphics(5, 0, {1, 0, 0, 1, 0, 0}, {kRed, kBlue}), 1)), 20);

    // Source copy: a half-transparent fill replaces what is below it.
    QImage copied = render(plusFile([](EmfPlus& p) {
        p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 100, 100));
        p.rec(SetTSGraphics, 0, tsGraphics(3, 1));
        p.rec(EmfPlus::FillRects, S, Bytes().u32(0x800000FF).u32(1).fs({0, 0, 50, 100}));
    }));
    EXPECT_EQ(qAlpha(copied.pixel(25, 50)), 128);
    EXPECT_EQ(qRed(copied.pixel(25, 50)), 0);
    EXPECT_TRUE(isRed(copied.pixel(75, 50)));

    // The world maps onto the device by the record's matrix, whatever the page unit.
    QImage moved = render(plusFile([](EmfPlus& p) {
        p.rec(EmfPlus::SetPageTransform, 6, Bytes().f(1)); // millimetres
        p.rec(SetTSGraphics, 0, tsGraphics(3, 0, {1, 0, 0, 1, 50, 0}));
        p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 25, 100));
    }));
    expectPixels(moved, {{40, 50, isClear, "left of the moved fill"}, {60, 50, isRed, "moved fill"},
                         {80, 50, isClear, "right of the moved fill"}});
}

// A terminal server's clip: rectangles stored whole or packed as differences.
TEST(EmfPlusState, TerminalServerClip)
{
    auto clipped = [](uint16_t flags, const QByteArray& rects) {
        return render(plusFile([&](EmfPlus& p) {
            p.rec(SetTSClip, flags, rects);
            p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 100, 100));
        }));
    };
    const QImage whole = clipped(2, Bytes().u16(10).u16(10).u16(40).u16(40).u16(60).u16(60).u16(90).u16(90));
    // Packed: 10, 10, 40, then height 30; the next 50 further on, height 30.
    QByteArray packed;
    for (int v : {10, 10, 40, 30, 50, 50, 50, 30})
        packed.append(char(0x80 | (v & 0x7F)));
    const QImage small = clipped(0x8000 | 2, packed);
    for (const QImage& img : {whole, small}) {
        expectPixels(img, {{25, 25, isRed, "first rectangle"}, {75, 75, isRed, "second rectangle"},
                           {75, 25, isClear, "outside"}, {5, 5, isClear, "outside"}, {45, 45, isClear, "between"}});
    }
    // Two-byte values: a left edge of -20 and a right edge of 30.
    QByteArray wide;
    wide.append(char(0x7F)).append(char(0xEC)); // -20
    wide.append(char(0x80)); // top 0
    wide.append(char(0x00)).append(char(30));
    wide.append(char(0x00)).append(char(100)); // height 100
    expectPixels(clipped(0x8000 | 1, wide), {{10, 50, isRed, "inside"}, {40, 50, isClear, "right of the clip"}});
    // More rectangles than the record holds: the record is ignored.
    expectPixels(clipped(0x8000 | 9, packed), {{75, 25, isRed, "no clip"}});
}

// Multi-format brackets: the first section plays, the others (with brackets of their own)
// are skipped up to the bracket's end.
TEST(EmfPlusPlay, FirstMultiFormatSectionPlays)
{
    QImage img = render(plusFile([](EmfPlus& p) {
        p.rec(MultiFormatStart, 0);
        p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 50, 50));
        p.rec(MultiFormatSection, 0);
        p.rec(MultiFormatStart, 0);
        p.rec(EmfPlus::FillRects, S, Bytes().u32(kBlue).u32(1).fs({50, 0, 50, 50}));
        p.rec(MultiFormatEnd, 0);
        p.rec(EmfPlus::FillRects, S, Bytes().u32(kBlue).u32(1).fs({0, 50, 50, 50}));
        p.rec(MultiFormatEnd, 0);
        p.rec(EmfPlus::FillRects, S, Bytes().u32(kGreen).u32(1).fs({50, 50, 50, 50}));
    }));
    expectPixels(img, {{25, 25, isRed, "first section"}, {75, 25, isClear, "nested bracket in a later section"},
                       {25, 75, isClear, "later section"}, {75, 75, isGreen, "after the bracket"}});
}

// Damaged records and objects: each file ends in a picture with the sound records of
// the file drawn, never a crash, a hang or memory without bound.
TEST(EmfPlusRobustness, DamagedRecordsGiveAPicture)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(EmfPlus&)> bad;
    };
    const Case cases[] = {
        {"a record larger than its comment", [](EmfPlus& p) { p.buf.append(Bytes().u16(EmfPlus::FillRects).u16(S).u32(0x7FFFFFF0).u32(16)); }},
        {"a data size larger than the record", [](EmfPlus& p) { p.buf.append(Bytes().u16(EmfPlus::FillRects).u16(S).u32(12).u32(400)); }},
        {"a record size below the header", [](EmfPlus& p) { p.buf.append(Bytes().u16(EmfPlus::FillRects).u16(S).u32(4).u32(0)); }},
        {"more rectangles than the record holds", [](EmfPlus& p) { p.rec(EmfPlus::FillRects, S, Bytes().u32(kGreen).u32(0x7FFFFFFF).fs({0, 0, 1, 1})); }},
        {"more points than the record holds", [](EmfPlus& p) { p.rec(EmfPlus::FillPolygon, S, Bytes().u32(kGreen).u32(0xFFFFFFFF).fs({0, 0, 1, 1})); }},
        {"relative points cut short", [](EmfPlus& p) { p.rec(EmfPlus::FillPolygon, S | 0x0800, Bytes().u32(kGreen).u32(1000).u32(0x01020304)); }},
        {"NaN and infinite coordinates",
         [&](EmfPlus& p) {
             p.rec(EmfPlus::FillPolygon, S, Bytes().u32(kGreen).u32(3).fs({nan, 0, 10, inf, 0, 10}));
             p.rec(EmfPlus::FillEllipse, S, Bytes().u32(kGreen).fs({0, 0, inf, nan}));
             p.rec(EmfPlus::SetWorldTransform, 0, Bytes().fs({nan, 0, 0, 1, 0, 0}));
             p.rec(EmfPlus::FillPie, S, Bytes().u32(kGreen).fs({nan, inf}).fs({0, 0, 10, 10}));
         }},
        {"huge coordinates under a dashed pen",
         [](EmfPlus& p) {
             p.object(EmfPlus::Pen, 1, plusPen(1, kGreen, 0x20, Bytes().u32(2)));
             p.rec(EmfPlus::DrawLines, 1, Bytes().u32(2).fs({-1e30f, -1e30f, 1e30f, 1e30f}));
             p.rec(EmfPlus::DrawLines, 1, Bytes().u32(2).fs({-1e7f, 50, 1e7f, 50}));
             p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({1e30f, 1e30f}));
             p.rec(EmfPlus::DrawEllipse, 1, Bytes().fs({0, 0, 10, 10}));
             p.rec(EmfPlus::ResetWorldTransform, 0);
         }},
        {"a path claiming more points than it has",
         [](EmfPlus& p) {
             p.object(EmfPlus::Path, 1, Bytes().u32(0xDBC01002).u32(0x40000000).u32(0).fs({0, 0}));
             p.rec(EmfPlus::FillPath, S | 1, Bytes().u32(kGreen));
         }},
        {"run-length types that never end",
         [](EmfPlus& p) {
             p.object(EmfPlus::Path, 1, Bytes().u32(0xDBC01002).u32(3).u32(0x1000).fs({0, 0, 5, 5, 0, 5}).u32(0x00400040));
             p.rec(EmfPlus::FillPath, S | 1, Bytes().u32(kGreen));
         }},
        {"a region of operations without operands",
         [](EmfPlus& p) {
             Bytes r;
             r.u32(0xDBC01002).u32(4000);
             for (int i = 0; i < 4000; ++i)
                 r.u32(1);
             p.object(EmfPlus::Region, 1, r).rec(EmfPlus::FillRegion, S | 1, Bytes().u32(kGreen));
             p.object(EmfPlus::Region, 2, Bytes().u32(0xDBC01002).u32(0xFFFFFFFF).u32(2));
             p.rec(EmfPlus::SetClipRegion, 2, QByteArray());
         }},
        {"an object in pieces larger than the file",
         [](EmfPlus& p) {
             p.object(EmfPlus::Image, 1, Bytes().u32(0xFFFFFFFF).u32(0), true);
             p.object(EmfPlus::Image, 1, Bytes().u32(0xFFFFFFFF).u32(0), true);
             p.rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 1, 1}, {0, 0, 10, 10}));
         }},
        {"a bitmap larger than its data and one of absurd size",
         [](EmfPlus& p) {
             p.object(EmfPlus::Image, 1, Bytes().u32(0xDBC01002).u32(1).u32(100).u32(100).u32(400).u32(0x0026200A).u32(0).u32(0));
             p.object(EmfPlus::Image, 2, Bytes().u32(0xDBC01002).u32(1).u32(0x7FFFFFFF).u32(0x7FFFFFFF).u32(4).u32(0x0026200A).u32(0));
             p.rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 100, 100}, {0, 0, 10, 10}));
             p.rec(EmfPlus::DrawImage, 2, drawImage(2, {0, 0, 100, 100}, {0, 0, 10, 10}));
         }},
        {"a metafile image that is not one",
         [](EmfPlus& p) {
             p.object(EmfPlus::Image, 1, Bytes().u32(0xDBC01002).u32(2).u32(3).u32(40).raw(QByteArray(40, '\x01')));
             p.rec(EmfPlus::DrawImage, 1, drawImage(1, {0, 0, 1, 1}, {0, 0, 10, 10}));
         }},
        {"saves without end, restores of what was never saved",
         [](EmfPlus& p) {
             for (int i = 0; i < 5000; ++i)
                 p.rec(EmfPlus::Save, 0, Bytes().u32(i));
             p.rec(EmfPlus::Restore, 0, Bytes().u32(0xFFFF)).rec(EmfPlus::EndContainer, 0, Bytes().u32(3));
             p.rec(EmfPlus::Restore, 0, Bytes().u32(0));
         }},
        {"records with no data at all",
         [](EmfPlus& p) {
             for (uint16_t t = EmfPlus::Header; t <= 0x403A; ++t)
                 if (t != EmfPlus::EndOfFile && t != EmfPlus::GetDC)
                     p.rec(t, 0x00FF);
         }},
        {"text at sizes no rasteriser takes",
         [](EmfPlus& p) {
             p.object(EmfPlus::Font, 1, fontObject(QStringLiteral("Arial"), 900000)).object(EmfPlus::Font, 2, fontObject(QStringLiteral("Arial"), 1e-6f));
             for (int id : {1, 2}) {
                 p.rec(EmfPlus::DrawString, uint16_t(S | id), Bytes().u32(0xFF000000).u32(0xFF).u32(2).fs({0, 0, 0, 0}).u16('W').u16('W'));
                 p.rec(EmfPlus::DrawDriverString, uint16_t(S | id), Bytes().u32(0xFF000000).u32(1).u32(0).u32(1).u16('W').u16(0).fs({0, 50}));
             }
             // A small font sheared a thousandfold.
             p.object(EmfPlus::Font, 3, fontObject(QStringLiteral("Arial"), 12));
             p.rec(EmfPlus::SetWorldTransform, 0, Bytes().fs({0.64f, 0, 1316.5f, 0.64f, 0, 0}));
             p.rec(EmfPlus::DrawDriverString, uint16_t(S | 3), Bytes().u32(0xFF000000).u32(1).u32(0).u32(2).u16('+').u16('+').fs({0, 10, 5, 10}));
             p.rec(EmfPlus::DrawString, uint16_t(S | 3), Bytes().u32(0xFF000000).u32(0xFF).u32(2).fs({0, 0, 0, 0}).u16('+').u16('+'));
         }},
        {"clips without area, or far apart",
         [](EmfPlus& p) {
             p.rec(EmfPlus::SetClipRect, 1 << 8, Bytes().fs({1, 1, 1e-30f, 0}));
             p.rec(EmfPlus::SetClipRect, 2 << 8, Bytes().fs({1e20f, 1e20f, 10, 10}));
             p.rec(EmfPlus::SetClipRect, 0, Bytes().fs({0, 0, 10, 10})).rec(EmfPlus::SetClipRect, 1 << 8, Bytes().fs({50, 50, 10, 10}));
             p.rec(EmfPlus::SetClipRect, 3 << 8, Bytes().fs({0, 0, 1e-40f, 1e-40f}));
             p.rec(EmfPlus::FillRects, S, fillRect(0, 0, 100, 100));
         }},
        {"dashes in world units under a vanishing scale",
         [](EmfPlus& p) {
             p.object(EmfPlus::Pen, 1, plusPen(3, kGreen, 0x20, Bytes().u32(2)));
             p.rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({1e-30f, 1e-30f})).rec(EmfPlus::ScaleWorldTransform, 0, Bytes().fs({1e-30f, 1e-30f}));
             p.rec(EmfPlus::DrawLines, 1, Bytes().u32(2).fs({-1e38f, 0, 1e38f, 0}));
         }},
        {"object ids past the table", [](EmfPlus& p) { p.object(EmfPlus::Brush, 200, plusSolidBrush(kGreen)).rec(EmfPlus::FillRects, 0, Bytes().u32(200).u32(1).fs({0, 0, 1, 1})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bad records, then in a comment of their own a red square: the comment after
        // a damaged one still plays.
        QImage img = render(plusFile(c.bad, [](Emf& e, EmfPlus& p) {
            p.rec(EmfPlus::ResetClip, 0).rec(EmfPlus::ResetWorldTransform, 0).rec(EmfPlus::FillRects, S, fillRect(60, 60, 40, 40)).flush(e);
        }));
        expectPixels(img, {{80, 80, isRed, "the sound comment after"}});
    }

    // An unknown record type with a sound size is skipped alone.
    QImage unknown = render(plusFile([](EmfPlus& p) {
        p.rec(0x4999, 0, Bytes().u32(1).u32(2)).rec(0x1234, 0).rec(EmfPlus::FillRects, S, fillRect(0, 0, 100, 100));
    }));
    expectPixels(unknown, {{50, 50, isRed, "after the unknown records"}});
    // Playback ends at the EMF+ end of file.
    QImage ended = render(plusFile([](EmfPlus& p) { p.rec(EmfPlus::EndOfFile, 0).rec(EmfPlus::FillRects, S, fillRect(0, 0, 100, 100)); }));
    expectPixels(ended, {{50, 50, isClear, "after the end"}});
}

// The corpus's files with EMF+ records drawn into 1920 x 1080 at most: every undamaged file
// gives a picture with something drawn on it, the damaged ones end in a picture or, cut
// short, are refused as cut.
TEST(EmfPlusCorpus, EveryFileDrawsAtABoundedSize)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString dir = QString::fromStdString(testenv::corpusDir() + "/metafile/emfplus");
    QDirIterator it(dir, {QStringLiteral("*.emf")}, QDir::Files);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        SCOPED_TRACE(name.toStdString());
        ++files;
        std::unique_ptr<Metafile> mf;
        const int loaded = Metafile::loadFile(path, mf);
        // A damaged file that ends before its end-of-file record is refused as cut.
        if (name.startsWith(QLatin1String("bad_")) && loaded == Metafile::Truncated)
            continue;
        ASSERT_EQ(loaded, Metafile::Ok);
        const QSize size = mf->bounds().size().scaled(QSizeF(1920, 1080), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        mf->play(p, QRectF(QPointF(0, 0), size), mf->bounds());
        p.end();
        if (name.startsWith(QLatin1String("bad_")))
            continue;
        int drawn = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                drawn += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(drawn, size.width() * size.height() / 4 / 1000) << "next to blank";
    }
    EXPECT_EQ(files, 18);
}
