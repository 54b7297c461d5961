// Rendering an office-style chart EMF at 1920 x 1080: our players (the metafile backend's
// steps: bitmap, graphics, draw, bitmap handle, pixmap) against Inkscape's command line
// run as a whole process on the same file. The chart is written here with the test
// writer: title, axes, grid, 4 x 12 bars, a trend line, labels with advances and a legend.
// A chart from the shared corpus (libemf2svg/test-001.emf) is timed as well when present.
// A dual chart (EMF+ records with EMF fallback records, as office programs write them) is
// drawn from its EMF+ records and, with its EMF+ comments taken out, from its fallback
// records, side by side in process; and as a whole process against LibreOffice's
// "soffice --headless --convert-to png" when that is installed.
// The ratio compares like with like: imgkit-cli decode as a whole process against the peer's
// whole process, ours / peer, alternating; the in-process timings stand alone.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "platform/gdiplus/gdiplus.h"
#include "tests/gdiplus/MetafileWriter.h"

using namespace gdiplus;
using namespace mfw;

namespace {

// The result fills whole 32-bit words, as EMF records need: an odd number of units gets one zero
// unit more. "Jan" has 3 units, 6 bytes, and comes out as 8. The real character count has to come
// from the QString, not from this size.
QByteArray utf16(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        put16(b, c.unicode());
    if (s.size() % 2)
        put16(b, 0);
    return b;
}

// Builds the body of a text record by hand: fixed fields, padded string, then the advances. Each
// character moves on by the same advance, so "Jan" at 12 covers 36 pixels whichever font is
// substituted.
void text(Emf& e, int x, int y, const QString& s, int advance)
{
    QByteArray t;
    for (int v : {0, 0, 0, 0, 1})
        put32(t, v);
    putF(t, 1), putF(t, 1);
    // Both offsets count from the start of the record, so they include the 8-byte header that is
    // not part of t. Ahead of the string stand the 28 bytes written above and ten 4-byte fields,
    // 68 in all, which gives 76. For "Jan" the padded string takes 8 bytes and the advances start
    // at 84. A field added or dropped here changes the 68.
    const int offString = 8 + 68, offDx = offString + utf16(s).size();
    for (int v : {x, y, int(s.size()), offString, 0, 0, 0, 0, 0, offDx})
        put32(t, v);
    t.append(utf16(s));
    // One advance per real character, matching the count field; the padding unit gets none.
    for (int i = 0; i < s.size(); ++i)
        put32(t, advance);
    e.raw(emr::EXTTEXTOUTW, t);
}

void font(Emf& e, int slot, int height, int weight)
{
    QByteArray f;
    // A negative height asks for the height of the characters instead of the height of the text
    // cell.
    for (int v : {slot, -height, 0, 0, 0, weight})
        put32(f, v);
    f.append(QByteArray(8, '\0'));
    QByteArray face = utf16(QStringLiteral("Arial"));
    // The face name field has a fixed size of 64 bytes, 32 UTF-16 units. "Arial" takes 12 bytes
    // after padding, and the 52 zero bytes behind it fill the field and end the name.
    face.append(QByteArray(64 - face.size(), '\0'));
    f.append(face);
    e.raw(emr::EXTCREATEFONTINDIRECTW, f);
}

const uint32_t kColours[4] = {rgb(68, 114, 196), rgb(237, 125, 49), rgb(165, 165, 165), rgb(255, 192, 0)};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kSeries[4] = {"North", "South", "East", "West"};

// The chart's EMF records, shared by the plain chart and the dual one's fallback.
// The white page, the two fonts and the title; the label font stays selected.
void emfTitle(Emf& e)
{
    emfSolidBrush(e, 1, rgb(255, 255, 255));
    e.rec(emr::RECTANGLE, {0, 0, 1920, 1080});
    font(e, 2, 40, 700);
    font(e, 3, 20, 400);
    e.rec(emr::SELECTOBJECT, {2});
    e.rec(emr::SETBKMODE, {1});
    e.rec(emr::SETTEXTCOLOR, {rgb(64, 64, 64)});
    text(e, 700, 30, QStringLiteral("Quarterly revenue by region"), 22);
    e.rec(emr::SELECTOBJECT, {3});
}

// The 4 x 12 bars, clipped to the plot area (the clip stays for the caller to restore);
// `beforeEach` (series, left, height) writes what comes before each bar's rectangle.
void emfBars(Emf& e, const std::function<void(int, int, int)>& beforeEach = {})
{
    e.rec(emr::SAVEDC, {});
    e.rec(emr::INTERSECTCLIPRECT, {150, 120, 1700, 981});
    e.rec(emr::SELECTOBJECT, {int64_t(0x80000008u)});
    for (int s = 0; s < 4; ++s) {
        e.rec(emr::CREATEBRUSHINDIRECT, {10 + s, 0, kColours[s], 0});
        e.rec(emr::SELECTOBJECT, {10 + s});
        for (int c = 0; c < 12; ++c) {
            const int x = 170 + c * 128 + s * 28;
            const int h = 120 + ((c * 37 + s * 53) % 700);
            if (beforeEach)
                beforeEach(s, x, h);
            e.rec(emr::RECTANGLE, {x, 980 - h, x + 24, 980});
        }
    }
}

// The trend line across the twelve months.
void emfTrendLine(Emf& e)
{
    e.rec(emr::CREATEPEN, {5, 0, 4, 0, rgb(112, 48, 160)});
    e.rec(emr::SELECTOBJECT, {5});
    QByteArray poly;
    for (int v : {0, 0, 1920, 1080, 12})
        put32(poly, v);
    for (int c = 0; c < 12; ++c)
        put32(poly, 220 + c * 128), put32(poly, 700 - (c * 29) % 300);
    e.raw(emr::POLYLINE, poly);
}

// The axes, the month labels and the legend (its swatches use the bar brushes 10..13).
void emfAxesAndLegend(Emf& e)
{
    e.rec(emr::SELECTOBJECT, {int64_t(0x80000007u)});
    e.rec(emr::MOVETOEX, {150, 120});
    e.rec(emr::LINETO, {150, 980});
    e.rec(emr::LINETO, {1700, 980});
    for (int c = 0; c < 12; ++c)
        text(e, 200 + c * 128, 995, QString::fromLatin1(kMonths[c]), 12);
    for (int s = 0; s < 4; ++s) {
        e.rec(emr::SELECTOBJECT, {10 + s});
        e.rec(emr::RECTANGLE, {1740, 300 + s * 60, 1770, 330 + s * 60});
        text(e, 1785, 302 + s * 60, QString::fromLatin1(kSeries[s]), 12);
    }
}

// A 1920 x 1080 reference-pixel chart (frame 192 x 108 mm at 10 px/mm).
QByteArray officeChart()
{
    Emf e(QRect(0, 0, 19200, 10800), QSize(1920, 1080), QSize(192, 108), 32);
    emfTitle(e);
    // Grid and axes.
    e.rec(emr::CREATEPEN, {4, 0, 1, 0, rgb(217, 217, 217)});
    e.rec(emr::SELECTOBJECT, {4});
    for (int i = 0; i <= 10; ++i) {
        int y = 980 - i * 85;
        e.rec(emr::MOVETOEX, {150, y});
        e.rec(emr::LINETO, {1700, y});
        text(e, 80, y - 10, QString::number(i * 10), 11);
    }
    // Bars, clipped to the plot area.
    emfBars(e);
    e.rec(emr::RESTOREDC, {-1});
    emfTrendLine(e);
    emfAxesAndLegend(e);
    return e.finish();
}


// The same chart as a dual file: for each part, EMF+ records in a comment, then the EMF
// records that draw it for players without EMF+.
QByteArray officePlusChart()
{
    Emf e(QRect(0, 0, 19200, 10800), QSize(1920, 1080), QSize(192, 108), 32);
    EmfPlus p;
    auto argb = [](uint32_t c) { return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
    auto fontObj = [](float em, int style) {
        Bytes b;
        b.u32(0xDBC01002).f(em).u32(2).u32(style).u32(0).u32(5).raw(utf16(QStringLiteral("Arial")));
        return QByteArray(b);
    };
    auto plusText = [&](int fontId, uint32_t colour, float x, float y, const QString& s) {
        QByteArray str = utf16(s);
        p.rec(EmfPlus::DrawString, uint16_t(0x8000 | fontId),
              Bytes().u32(argb(colour)).u32(0xFF).u32(s.size()).fs({x, y, 0, 0}).raw(str));
    };
    p.header(96).rec(0x401E, 0x0009).rec(0x401F, 0x0005).rec(EmfPlus::SetPageTransform, 2, Bytes().f(1));
    p.rec(EmfPlus::FillRects, 0x8000, Bytes().u32(0xFFFFFFFF).u32(1).fs({0, 0, 1920, 1080}));
    p.object(EmfPlus::Font, 1, fontObj(40, 1)).object(EmfPlus::Font, 2, fontObj(20, 0));
    plusText(1, rgb(64, 64, 64), 700, 30, QStringLiteral("Quarterly revenue by region"));
    p.flush(e);
    emfTitle(e);
    // Grid.
    p.object(EmfPlus::Pen, 3, plusPen(1, argb(rgb(217, 217, 217))));
    e.rec(emr::CREATEPEN, {4, 0, 1, 0, rgb(217, 217, 217)});
    for (int i = 0; i <= 10; ++i) {
        int y = 980 - i * 85;
        p.rec(EmfPlus::DrawLines, 3, Bytes().u32(2).fs({150, float(y), 1700, float(y)}));
        plusText(2, rgb(64, 64, 64), 80, float(y - 10), QString::number(i * 10));
        p.flush(e);
        e.rec(emr::SELECTOBJECT, {4});
        e.rec(emr::MOVETOEX, {150, y});
        e.rec(emr::LINETO, {1700, y});
        text(e, 80, y - 10, QString::number(i * 10), 11);
    }
    // Bars, clipped to the plot area.
    p.rec(EmfPlus::Save, 0, Bytes().u32(1)).rec(EmfPlus::SetClipRect, 1 << 8, Bytes().fs({150, 120, 1550, 861})).flush(e);
    emfBars(e, [&](int s, int x, int h) {
        p.rec(EmfPlus::FillRects, 0x8000, Bytes().u32(argb(kColours[s])).u32(1).fs({float(x), float(980 - h), 24, float(h)})).flush(e);
    });
    p.rec(EmfPlus::Restore, 0, Bytes().u32(1));
    // Trend line.
    p.object(EmfPlus::Pen, 4, plusPen(4, argb(rgb(112, 48, 160)), 0x8, Bytes().u32(2)));
    Bytes trend;
    trend.u32(12);
    for (int c = 0; c < 12; ++c)
        trend.f(220 + c * 128).f(700 - (c * 29) % 300);
    p.rec(EmfPlus::DrawLines, 4, trend).flush(e);
    e.rec(emr::RESTOREDC, {-1});
    emfTrendLine(e);
    // Axis, category labels, legend.
    p.object(EmfPlus::Pen, 5, plusPen(1, 0xFF000000));
    p.rec(EmfPlus::DrawLines, 5, Bytes().u32(3).fs({150, 120, 150, 980, 1700, 980}));
    for (int c = 0; c < 12; ++c)
        plusText(2, rgb(64, 64, 64), float(200 + c * 128), 995, QString::fromLatin1(kMonths[c]));
    for (int s = 0; s < 4; ++s) {
        p.rec(EmfPlus::FillRects, 0x8000, Bytes().u32(argb(kColours[s])).u32(1).fs({1740, float(300 + s * 60), 30, 30}));
        plusText(2, rgb(64, 64, 64), 1785, float(302 + s * 60), QString::fromLatin1(kSeries[s]));
    }
    p.rec(EmfPlus::EndOfFile, 0).flush(e);
    emfAxesAndLegend(e);
    return e.finish();
}

// A file without its EMF+ comments: what is left plays from its EMF records.
QByteArray withoutEmfPlus(const QByteArray& in)
{
    auto u32 = [&](int at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(in[at + i])) << (8 * i);
        return v;
    };
    QByteArray out;
    int records = 0, at = 0;
    while (at + 8 <= in.size()) {
        const uint32_t type = u32(at), size = u32(at + 4);
        if (size < 8 || at + int64_t(size) > in.size())
            break;
        const bool plus = type == 70 && size >= 16 && in.mid(at + 12, 4) == "EMF+";
        if (!plus) {
            out.append(in.mid(at, int(size)));
            ++records;
        }
        at += int(size);
    }
    for (int i = 0; i < 4; ++i) {
        out[48 + i] = char((uint32_t(out.size()) >> (8 * i)) & 0xFF);
        out[52 + i] = char((uint32_t(records) >> (8 * i)) & 0xFF);
    }
    return out;
}

// A 1024 x 1024 photo-like bitmap drawn across 1920 x 1080 with an image effect (by GUID and
// parameter block; none when empty): what an effect costs, which should not grow with its
// radius.
QByteArray plusEffectPicture(const char* guid, const QByteArray& params)
{
    Emf e(QRect(0, 0, 19200, 10800), QSize(1920, 1080), QSize(192, 108), 32);
    EmfPlus p;
    p.header(96).rec(EmfPlus::SetPageTransform, 2, Bytes().f(1));
    const int n = 1024;
    Bytes bitmap;
    bitmap.u32(0xDBC01002).u32(1).u32(n).u32(n).u32(4 * n).u32(0x0026200A).u32(0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            bitmap.u32(0xFF000000u | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t(((x ^ y) * 3) & 0xFF));
    p.object(EmfPlus::Image, 1, bitmap);
    uint16_t flags = 1;
    if (guid) {
        p.rec(0x4038, 0, Bytes().raw(plusGuid(guid)).u32(params.size()).raw(params));
        flags |= 0x2000;
    }
    p.rec(EmfPlus::DrawImagePoints, flags, Bytes().u32(0xFF).u32(2).fs({0, 0, float(n), float(n)}).u32(3).fs({0, 0, 1920, 0, 0, 1080}));
    p.rec(EmfPlus::EndOfFile, 0);
    p.flush(e);
    return e.finish();
}

QString g_chart, g_corpusChart, g_outDir, g_plusChart, g_plusFallback, g_plusCorpus, g_plusCorpusFallback;
QString g_effects[5];

// Stretches the whole image to w x h without keeping its proportions. When the bitmap, its
// graphics or the handle cannot be made, the returned pixmap is null.
QPixmap renderAt(Image* image, int w, int h)
{
    RectF b;
    Unit u;
    getImageBounds(image, &b, &u);
    QPixmap result;
    Bitmap* bitmap = nullptr;
    Graphics* g = nullptr;
    if (createBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, &bitmap) == Status::Ok
        && getImageGraphicsContext(bitmap, &g) == Status::Ok) {
        drawImageRectRect(g, image, 0, 0, float(w), float(h), b.X, b.Y, b.Width, b.Height, Unit::Pixel,
                          nullptr, nullptr, nullptr);
        deleteGraphics(g);
        HBITMAP hb = nullptr;
        if (createHBITMAPFromBitmap(bitmap, &hb, 0x00FFFFFF) == Status::Ok) {
            result = fromHBITMAP(hb, HBitmapAlpha);
            deleteObject(hb);
        }
    }
    // Also reached when only the graphics context failed, so the bitmap is released on that path
    // too.
    if (bitmap)
        disposeImage(bitmap);
    return result;
}

// Loading and disposal sit inside the timed loop, so an iteration covers reading the file as well
// as drawing it.
void ours(benchmark::State& state, const QString* file)
{
    if (file->isEmpty()) {
        state.SkipWithError("file not available");
        return;
    }
    for (auto _ : state) {
        Image* image = nullptr;
        if (loadImageFromFile(file->toStdU16String(), &image) != Status::Ok) {
            state.SkipWithError("load failed");
            return;
        }
        QPixmap pm = renderAt(image, 1920, 1080);
        benchmark::DoNotOptimize(pm);
        disposeImage(image);
    }
}

bool haveInkscape()
{
    return !QStandardPaths::findExecutable(QStringLiteral("inkscape")).isEmpty();
}

// Returns the shell's status, 0 on success. The size matches the one ours() renders at, and the
// quotes keep paths with spaces in one piece.
int inkscapeOnce(const QString& file)
{
    const std::string cmd = "inkscape --export-type=png --export-filename='" + (g_outDir + "/ink.png").toStdString()
                            + "' --export-width=1920 --export-height=1080 '" + file.toStdString()
                            + "' >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

void inkscape(benchmark::State& state, const QString* file)
{
    if (!haveInkscape() || file->isEmpty()) {
        state.SkipWithError("inkscape or file not available");
        return;
    }
    for (auto _ : state)
        if (inkscapeOnce(*file) != 0) {
            state.SkipWithError("inkscape failed");
            return;
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    StartupScope session;
    g_outDir = QDir::tempPath() + QStringLiteral("/imgkit-metafile-bench");
    QDir().mkpath(g_outDir);
    g_chart = g_outDir + QStringLiteral("/office-chart.emf");
    QFile out(g_chart);
    if (!out.open(QIODevice::WriteOnly) || out.write(officeChart()) < 0)
        return 1;
    out.close();
    const QString corpus = QStringLiteral(IMGKIT_CORPUS_DIR "/metafile/libemf2svg/test-001.emf");
    if (QFile::exists(corpus))
        g_corpusChart = corpus;
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QByteArray plusChart = officePlusChart();
    g_plusChart = g_outDir + QStringLiteral("/office-chart-dual.emf");
    g_plusFallback = g_outDir + QStringLiteral("/office-chart-dual-fallback.emf");
    if (!write(g_plusChart, plusChart) || !write(g_plusFallback, withoutEmfPlus(plusChart)))
        return 1;
    // A dual chart from an office program in the corpus (3-D bars, a PNG, text).
    QFile dual(QStringLiteral(IMGKIT_CORPUS_DIR "/metafile/emfplus/test-000.emf"));
    if (dual.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = dual.readAll();
        g_plusCorpus = g_outDir + QStringLiteral("/test-000.emf");
        g_plusCorpusFallback = g_outDir + QStringLiteral("/test-000-fallback.emf");
        if (!write(g_plusCorpus, bytes) || !write(g_plusCorpusFallback, withoutEmfPlus(bytes)))
            return 1;
    }

    benchmark::RegisterBenchmark("ours/office-chart/1920x1080", ours, &g_chart)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("inkscape/office-chart/1920x1080", inkscape, &g_chart)
        ->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("ours/corpus-test-001/1920x1080", ours, &g_corpusChart)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("inkscape/corpus-test-001/1920x1080", inkscape, &g_corpusChart)
        ->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("ours/office-chart-dual/emfplus/1920x1080", ours, &g_plusChart)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/office-chart-dual/emf-fallback/1920x1080", ours, &g_plusFallback)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/corpus-test-000-dual/emfplus/1920x1080", ours, &g_plusCorpus)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/corpus-test-000-dual/emf-fallback/1920x1080", ours, &g_plusCorpusFallback)
        ->Unit(benchmark::kMillisecond);
    struct EffectCase {
        const char* name;
        const char* guid;
        QByteArray params;
    };
    const EffectCase effects[5] = {
        {"none", nullptr, QByteArray()},
        {"blur-r3", "633C80A4-1843-482B-9EF2-BE2834C5FDD4", Bytes().f(3).u32(0)},
        {"blur-r255", "633C80A4-1843-482B-9EF2-BE2834C5FDD4", Bytes().f(255).u32(0)},
        {"blur-r255-expanded", "633C80A4-1843-482B-9EF2-BE2834C5FDD4", Bytes().f(255).u32(1)},
        {"hue-saturation-lightness", "8B2DD6C3-EB07-4D87-A5F0-7108E26A9C5F", Bytes().u32(30).u32(-20).u32(10)},
    };
    for (int i = 0; i < 5; ++i) {
        g_effects[i] = g_outDir + QStringLiteral("/effect-%1.emf").arg(QLatin1String(effects[i].name));
        if (!write(g_effects[i], plusEffectPicture(effects[i].guid, effects[i].params)))
            return 1;
        benchmark::RegisterBenchmark((std::string("ours/emfplus-1024px-bitmap-effect/") + effects[i].name + "/1920x1080").c_str(), ours,
                                     &g_effects[i])
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // In process, alternating: a dual file drawn from its EMF+ records against the same
    // file drawn from its EMF fallback records (the EMF+ comments taken out). Target: at
    // most 1.5.
    for (auto pair : {std::make_pair(&g_plusChart, &g_plusFallback), std::make_pair(&g_plusCorpus, &g_plusCorpusFallback)}) {
        if (pair.first->isEmpty())
            continue;
        auto draw = [](const QString& file) {
            Image* image = nullptr;
            if (loadImageFromFile(file.toStdU16String(), &image) != Status::Ok)
                return;
            QPixmap pm = renderAt(image, 1920, 1080);
            benchmark::DoNotOptimize(pm);
            disposeImage(image);
        };
        benchutil::compare(qPrintable(QFileInfo(*pair.first).fileName() + ": from EMF+ vs from EMF fallback, in process"),
                           benchutil::rounds(40), [&] { draw(*pair.first); }, [&] { draw(*pair.second); },
                           "EMF+ / EMF, at most 1.5");
    }

    // Whole process against whole process, ours / peer: imgkit-cli decoding the file to a
    // PNG against the peer exporting it to a PNG, alternating call by call.
    const QString cli = QStringLiteral(IMGKIT_BINARY_DIR "/tools/imgkit-cli/imgkit-cli");
    auto cliOnce = [&](const QString& file) {
        const std::string cmd = "'" + cli.toStdString() + "' decode '" + file.toStdString() + "' '"
                                + (g_outDir + "/ours.png").toStdString() + "' >/dev/null 2>&1";
        return std::system(cmd.c_str());
    };
    if (!haveInkscape() || !QFile::exists(cli)) {
        std::printf("whole process vs whole process: skipped (%s not found)\n",
                    haveInkscape() ? "imgkit-cli" : "inkscape");
    } else {
        for (const QString* file : {&g_chart, &g_corpusChart})
            if (!file->isEmpty())
                benchutil::compare(qPrintable(QFileInfo(*file).fileName() + ": imgkit-cli vs inkscape process"),
                                   benchutil::rounds(5), [&] { cliOnce(*file); },
                                   [&] {
                                       const std::string cmd = "inkscape --export-type=png --export-filename='"
                                                               + (g_outDir + "/ink.png").toStdString() + "' '"
                                                               + file->toStdString() + "' >/dev/null 2>&1";
                                       (void)!std::system(cmd.c_str());
                                   },
                                   "ours / peer");
    }
    // The dual files as a whole process against LibreOffice's conversion (its start-up
    // dominates that figure).
    const bool haveSoffice = !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
    if (!haveSoffice || !QFile::exists(cli)) {
        std::printf("whole process vs soffice: skipped (%s not found)\n", haveSoffice ? "imgkit-cli" : "soffice");
    } else {
        const QString profile = QStringLiteral("file://") + g_outDir + QStringLiteral("/soffice-profile");
        for (const QString* file : {&g_plusChart, &g_plusCorpus})
            if (!file->isEmpty())
                benchutil::compare(qPrintable(QFileInfo(*file).fileName() + ": imgkit-cli vs soffice process"),
                                   benchutil::rounds(5), [&] { cliOnce(*file); },
                                   [&] {
                                       const std::string cmd = "soffice -env:UserInstallation=" + profile.toStdString()
                                                               + " --headless --convert-to png --outdir '"
                                                               + g_outDir.toStdString() + "/soffice' '"
                                                               + file->toStdString() + "' >/dev/null 2>&1";
                                       (void)!std::system(cmd.c_str());
                                   },
                                   "ours / peer");
    }
    return 0;
}
