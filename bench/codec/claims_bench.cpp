// Peak memory of a load whose header claims a huge picture (TGA, PCX, Sun raster: formats
// whose Qt readers cannot tell their size before they allocate), through the codec interface
// and through QImageReader, each in a fresh child process so that its peak resident size is
// its own. Reported as counters (peak_MiB); the codec's peak must stay under 100 MiB. A real
// 6000 x 6000 run-length TGA (144 MB of pixels) shows what a picture that is there costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "bench/common/ratio_reporter.h"
#include "codec/ImgkitInterface.h"
#include "tests/common/crafted_headers.h"

namespace {

QTemporaryDir* g_dir = nullptr;

QString writeFile(const char* name, const QByteArray& bytes)
{
    const QString path = g_dir->path() + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

QByteArray tga(int type, int width, int height, const QByteArray& data)
{
    return testenv::tgaHeader(type, width, height) + data;
}

QByteArray pcx(int width, int height, const QByteArray& data)
{
    return testenv::pcxHeader(width, height) + data;
}

QByteArray ras(int width, int height, const QByteArray& data)
{
    QByteArray h;
    for (quint32 v : {0x59A66A95u, quint32(width), quint32(height), 24u, 0u, 3u, 0u, 0u})
        for (int s = 24; s >= 0; s -= 8)
            h.append(char((v >> s) & 0xFF));
    return h + data;
}

// Runs f in a child process and answers its peak resident size in MiB (-1 on failure).
double childPeakMiB(const std::function<void()>& f)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        f();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

void peak(benchmark::State& state, const QString& path, bool codec)
{
    double worst = 0;
    for (auto _ : state) {
        const double mib = childPeakMiB([&] {
            if (codec) {
                ImgkitInterface* c = CreatePhotoCodec();
                c->load(reinterpret_cast<const char16_t*>(path.utf16()));
                QImage img = c->image();
                benchmark::DoNotOptimize(img.constBits());
                ReleasePhotoCodec(c);
            } else {
                QImageReader reader(path);
                QImage img = reader.read();
                benchmark::DoNotOptimize(img.constBits());
            }
        });
        if (mib < 0) {
            state.SkipWithError("child failed");
            return;
        }
        worst = std::max(worst, mib);
    }
    state.counters["peak_MiB"] = worst;
}

// A 6000 x 6000 32-bit run-length TGA: runs of 16 pixels of a gradient.
QByteArray realRleTga()
{
    const int w = 6000, h = 6000;
    QByteArray data;
    data.reserve(w * h / 16 * 5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 16) {
            data.append(char(0x80 | 15));
            data.append(char(x * 255 / w)).append(char(y * 255 / h)).append(char(128)).append(char(255));
        }
    return tga(10, w, h, data);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    const struct {
        const char* name;
        QString path;
    } files[] = {
        {"Tga65535Raw", writeFile("claim.tga", tga(2, 65535, 65535, QByteArray(2, '\0')))},
        {"Tga40000Rle", writeFile("rle.tga", tga(10, 40000, 40000, QByteArray(40 << 20, '\xff')))},
        {"Pcx65535", writeFile("claim.pcx", pcx(65535, 65535, QByteArray(64, '\xc1')))},
        {"Ras60000", writeFile("claim.ras", ras(60000, 60000, QByteArray(64, '\0')))},
        {"Tga6000RleReal", writeFile("real.tga", realRleTga())},
    };
    for (const auto& f : files) {
        const QString path = f.path;
        benchmark::RegisterBenchmark((std::string("BM_Codec_") + f.name).c_str(),
                                     [path](benchmark::State& s) { peak(s, path, true); })
            ->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_QtReader_") + f.name).c_str(),
                                     [path](benchmark::State& s) { peak(s, path, false); })
            ->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& f : files)
        std::printf("%s: codec / Qt reader time %.3f\n", f.name,
                    reporter.ratio(std::string("BM_Codec_") + f.name, std::string("BM_QtReader_") + f.name));
    return 0;
}
