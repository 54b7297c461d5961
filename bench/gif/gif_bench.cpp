// Composing every frame of a 100-frame 500 x 400 animation in order through ImageGif
// (load included) against Qt's own GIF reading of the same file in the same run: QMovie
// stepping frame by frame and QImageReader reading all frames. Prints the ratios, the same
// pair again interleaved call by call, and the repaint counts of the keyframe cache.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

#include "backends/ImageGif.h"
#include "codec/ImageWrapper.h"
#include "tests/gif/gif_builder.h"

namespace {

constexpr int kFrames = 100, kWidth = 500, kHeight = 400;
QString g_path;

// A full first frame, then full-size frames that are transparent except for a moving
// 160 x 120 block, with a 100 x 80 frame disposed to background every fifth frame.
std::string animation()
{
    giftest::Gif g;
    g.compress = true;
    g.width = kWidth;
    g.height = kHeight;
    for (int i = 0; i < 255; ++i)
        g.globalTable.push_back(uint32_t((i * 37 & 255) << 16 | (i * 11 & 255) << 8 | (i * 5 & 255)));
    g.globalTable.push_back(0); // 255: the transparent index
    for (int n = 0; n < kFrames; ++n) {
        giftest::Frame f;
        if (n % 5 == 4) {
            f = giftest::solidFrame((n * 13) % (kWidth - 100), (n * 7) % (kHeight - 80), 100, 80, uint8_t(n));
            f.disposal = 2;
        } else {
            f = giftest::solidFrame(0, 0, kWidth, kHeight, 255);
            f.transparent = 255;
            const int bx = (n * 17) % (kWidth - 160), by = (n * 11) % (kHeight - 120);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool block = x >= bx && x < bx + 160 && y >= by && y < by + 120;
                    if (n == 0 || block)
                        f.indices[size_t(y) * kWidth + x] = uint8_t((x / 4 + y / 4 + n) % 255);
                }
        }
        f.delay = 4;
        g.frames.push_back(f);
    }
    return giftest::build(g);
}

void BM_ImageGif_ComposeAll(benchmark::State& state)
{
    for (auto _ : state) {
        auto wrapper = ImageWrapper::create(g_path, true);
        for (int i = 0; i < kFrames; ++i) {
            QImage img = wrapper->image(i, 0, 0);
            benchmark::DoNotOptimize(img.constBits());
        }
    }
}

// Loading alone: every frame decoded, nothing composed beyond frame 0.
void BM_ImageGif_Load(benchmark::State& state)
{
    for (auto _ : state) {
        auto wrapper = ImageWrapper::create(g_path, true);
        benchmark::DoNotOptimize(wrapper.data());
    }
}

void BM_QMovie_AllFrames(benchmark::State& state)
{
    for (auto _ : state) {
        QMovie movie(g_path);
        for (int i = 0; i < kFrames; ++i) {
            movie.jumpToFrame(i);
            QImage img = movie.currentImage();
            benchmark::DoNotOptimize(img.constBits());
        }
    }
}

void BM_QImageReader_AllFrames(benchmark::State& state)
{
    for (auto _ : state) {
        QImageReader reader(g_path);
        for (int n = 0; n < kFrames && reader.canRead(); ++n) {
            QImage img = reader.read();
            benchmark::DoNotOptimize(img.constBits());
        }
    }
}

BENCHMARK(BM_ImageGif_ComposeAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImageGif_Load)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QMovie_AllFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QImageReader_AllFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Repaints of a first pass in order, then of every frame asked again in a scattered order
// once all keyframes are cached.
void printRepaints()
{
    auto wrapper = ImageWrapper::create(g_path, true);
    auto* gif = dynamic_cast<ImageGif*>(wrapper->backendObject());
    if (!gif || gif->frameCount() != kFrames) {
        std::printf("repaints: the animation did not load\n");
        return;
    }
    int total = 0, worst = 0;
    for (int i = 0; i < kFrames; ++i) {
        gif->image(i, 0, 0);
        total += gif->lastRepaintCount();
        worst = std::max(worst, gif->lastRepaintCount());
    }
    int again = 0;
    for (int k = 0; k < kFrames; ++k) {
        gif->image((k * 37) % kFrames, 0, 0);
        again = std::max(again, gif->lastRepaintCount());
    }
    std::printf("repaints, first pass in order: %d in all, at most %d for one frame\n", total, worst);
    std::printf("repaints, any frame once its keyframe is cached: at most %d (%s)\n", again,
                again <= 9 ? "within 9" : "ABOVE 9");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("animation.gif"));
    {
        const std::string bytes = animation();
        QFile f(g_path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ImageGif_ComposeAll", "BM_QMovie_AllFrames");
    reporter.printRatio("BM_ImageGif_ComposeAll", "BM_QImageReader_AllFrames");
    // The same pair alternating call by call, with medians and spread.
    benchutil::compare("gif 100 x 500x400: compose all vs QMovie to the end", benchutil::rounds(21),
                       [] {
                           auto wrapper = ImageWrapper::create(g_path, true);
                           for (int i = 0; i < kFrames; ++i)
                               benchmark::DoNotOptimize(wrapper->image(i, 0, 0).constBits());
                       },
                       [] {
                           QMovie movie(g_path);
                           for (int i = 0; i < kFrames; ++i) {
                               movie.jumpToFrame(i);
                               benchmark::DoNotOptimize(movie.currentImage().constBits());
                           }
                       },
                       "target <= 0.80");
    printRepaints();
    return 0;
}
