// load + image() through the codec interface against QImageReader::read() of the same file,
// for a photo-sized JPEG and PNG, in the same run; and frame 0 as straight RGBA in the host's
// own buffer (loadFacts + copyRgba of the host interface) against load + image() and against
// Qt's reader with its conversion to RGBA8888. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <vector>

#include "codec/ImgkitHostInterface.h"
#include "codec/ImgkitInterface.h"

namespace {

// The registered benchmark functions take only a State, so the paths reach them through these
// globals, which main must fill before it runs the benchmarks.
QString g_jpeg, g_png;

// A photo-like 4000 x 3000 picture: gradients with noise, so the codecs have real work.
QImage photo()
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    // A fixed seed gives the same noise, and so the same pixels to encode, on every run.
    QRandomGenerator rng(42);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng.bounded(24));
            // The mask wraps instead of clamping: at x = 3999 the red ramp is 254, and noise of 23
            // makes 277, stored as 21.
            line[x] = qRgb((x * 255 / 4000 + n) & 255, (y * 255 / 3000 + n) & 255, ((x + y) / 28 + n) & 255);
        }
    }
    return img;
}

void codecLoad(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        // Creating and releasing the codec is timed too, matching the reader that qtRead
        // constructs in each iteration.
        ImgkitInterface* codec = CreatePhotoCodec();
        codec->load(reinterpret_cast<const char16_t*>(path.utf16()));
        QImage img = codec->image();
        benchmark::DoNotOptimize(img.constBits());
        ReleasePhotoCodec(codec);
    }
}

void qtRead(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        QImageReader reader(path);
        QImage img = reader.read();
        benchmark::DoNotOptimize(img.constBits());
    }
}

// The host keeps one buffer for pictures of one size, as a viewer or a batch job would.
void codecRgba(benchmark::State& state, const QString& path)
{
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        ImgkitHostInterface* codec = CreatePhotoCodecHost(4);
        codec->loadFacts(reinterpret_cast<const char16_t*>(path.utf16()));
        const QSize size = codec->size(0);
        const qint64 stride = qint64(size.width()) * 4;
        buffer.resize(size_t(stride * size.height()));
        if (codec->copyRgba(buffer.data(), size.width(), size.height(), stride, qint64(buffer.size()), nullptr) != 0)
            state.SkipWithError("copyRgba failed");
        benchmark::DoNotOptimize(buffer.data());
        ReleasePhotoCodec(codec);
    }
}

void qtReadRgba(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        QImageReader reader(path);
        QImage img = reader.read().convertToFormat(QImage::Format_RGBA8888);
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_Codec_Jpeg(benchmark::State& s) { codecLoad(s, g_jpeg); }
void BM_CodecRgba_Jpeg(benchmark::State& s) { codecRgba(s, g_jpeg); }
void BM_QtReaderRgba_Jpeg(benchmark::State& s) { qtReadRgba(s, g_jpeg); }
void BM_QtReader_Jpeg(benchmark::State& s) { qtRead(s, g_jpeg); }
void BM_Codec_Png(benchmark::State& s) { codecLoad(s, g_png); }
void BM_QtReader_Png(benchmark::State& s) { qtRead(s, g_png); }

BENCHMARK(BM_Codec_Jpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QtReader_Jpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CodecRgba_Jpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QtReaderRgba_Jpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Codec_Png)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QtReader_Png)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    g_png = dir.filePath(QStringLiteral("photo.png"));
    const QImage img = photo();
    img.save(g_jpeg, "jpeg", 90);
    img.save(g_png, "png", 50);

    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_Codec_Jpeg", "BM_QtReader_Jpeg");
    reporter.printRatio("BM_Codec_Png", "BM_QtReader_Png");
    reporter.printRatio("BM_CodecRgba_Jpeg", "BM_Codec_Jpeg");
    reporter.printRatio("BM_CodecRgba_Jpeg", "BM_QtReaderRgba_Jpeg");
    return 0;
}
