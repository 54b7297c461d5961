// Camera metadata and upright photographs against their peers, in one run; prints the ratios.
//
//   metadata: PhotoMetadata::setFile + read of a 12-MP camera JPEG (EXIF with maker-note
//             sized data and an IFD1 thumbnail) vs exiv2's ImageFactory::open + readMetadata.
//   raw:      a 12-MP DNG through CreatePhotoCodec (metadata read, then decode, then image())
//             vs one LibRaw decode (open_file, unpack, dcraw_process, dcraw_make_mem_image).
//   upright:  a 4000 x 3000 JPEG with orientation 6 through CreatePhotoCodec / load / image()
//             vs libjpeg-turbo decoding the same file into an already-touched BGRA buffer.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>
#include <map>
#include <memory>
#include <turbojpeg.h>
#include <vector>

#include "backends/PhotoMetadata.h"
#include "codec/ImgkitInterface.h"
#include "tests/exif/dng_writer.h"
#include "tests/exif/tiff_writer.h"

namespace {

QString g_camera, g_upright, g_dng;

QImage photo(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, ((x + y) / 28 + n) & 255);
        }
    }
    return img;
}

// EXIF as a camera writes it: IFD0, a 24 KiB maker note, the Exif IFD, IFD1 with a thumbnail.
std::string cameraExif(uint16_t orientation)
{
    tiffw::Writer w(true);
    w.ifd0 = {w.ascii(271, "Tavrin"), w.ascii(272, "Cam 12"), w.shorts(274, {orientation}),
              w.ascii(305, "Firmware 1.0"), w.ascii(306, "2024:01:02 03:04:05")};
    w.exif = {w.rationals(33434, {{1, 200}}), w.rationals(33437, {{56, 10}}), w.shorts(34850, {2}),
              w.shorts(34855, {200}), w.ascii(36867, "2024:01:02 03:04:05"),
              w.rationals(37380, {{0, 1}}, tiffw::SRATIONAL), w.shorts(37383, {5}), w.shorts(37385, {16}),
              w.rationals(37386, {{350, 10}}),
              tiffw::Writer::raw(37500, tiffw::UNDEFINED, 24576, std::string(24576, 'm')),
              w.longs(40962, {4000}), w.longs(40963, {3000}), w.shorts(41987, {0}),
              w.ascii(42036, "Lens 35mm")};
    w.ifd1 = {w.shorts(274, {orientation})};
    w.thumbnail = tiffw::encodeJpeg(photo(160, 120), 80);
    return w.segment();
}

void BM_Metadata_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        PhotoMetadata m;
        m.setFile(g_camera);
        benchmark::DoNotOptimize(m.read());
    }
}

void BM_Metadata_Exiv2(benchmark::State& state)
{
    const std::string path = g_camera.toStdString();
    for (auto _ : state) {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        benchmark::DoNotOptimize(image->exifData().count());
    }
}

void decodeThroughCodec(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        ImgkitInterface* codec = CreatePhotoCodec();
        codec->load(reinterpret_cast<const char16_t*>(path.utf16()));
        QImage img = codec->image();
        if (img.isNull())
            state.SkipWithError("no picture");
        benchmark::DoNotOptimize(img.constBits());
        ReleasePhotoCodec(codec);
    }
}

void BM_Raw_Codec(benchmark::State& state) { decodeThroughCodec(state, g_dng); }

void BM_Raw_LibRaw(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(g_dng);
    for (auto _ : state) {
        auto processor = std::make_unique<LibRaw>(0);
        processor->imgdata.params.use_camera_wb = 1;
        if (processor->open_file(path.constData()) != LIBRAW_SUCCESS || processor->unpack() != LIBRAW_SUCCESS ||
            processor->dcraw_process() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw failed");
            break;
        }
        int err = 0;
        libraw_processed_image_t* out = processor->dcraw_make_mem_image(&err);
        benchmark::DoNotOptimize(out);
        LibRaw::dcraw_clear_mem(out);
    }
}

void BM_Upright_Codec(benchmark::State& state) { decodeThroughCodec(state, g_upright); }
// The same picture with orientation 1: what the imaging layer costs without the turn.
void BM_Unturned_Codec(benchmark::State& state) { decodeThroughCodec(state, g_camera); }

void BM_Upright_TurboJpeg(benchmark::State& state)
{
    QFile f(g_upright);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    std::vector<unsigned char> out(size_t(4000) * 3000 * 4, 1);   // touched once, reused
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
        const int rc = tjDecompress2(tj, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     (unsigned long)bytes.size(), out.data(), 4000, 4000 * 4, 3000,
                                     TJPF_BGRA, 0);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(tj);
}

BENCHMARK(BM_Metadata_Ours)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Metadata_Exiv2)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Raw_Codec)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Raw_LibRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Upright_Codec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Unturned_Codec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Upright_TurboJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // Our RAW plugin ahead of any installed one (QT_PLUGIN_PATH comes before Qt's own folder).
    if (!qEnvironmentVariableIsSet("QT_PLUGIN_PATH"))
        qputenv("QT_PLUGIN_PATH", IMGKIT_BINARY_DIR "/qtplugins");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    const QImage big = photo(4000, 3000);
    const std::string body = tiffw::encodeJpeg(big, 90);
    g_camera = dir.filePath("camera.jpg");
    g_upright = dir.filePath("upright6.jpg");
    g_dng = dir.filePath("camera.dng");
    auto write = [](const QString& path, const std::string& bytes) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), qint64(bytes.size()));
    };
    write(g_camera, tiffw::jpegWith({cameraExif(1)}, body));
    write(g_upright, tiffw::jpegWith({cameraExif(6)}, body));
    dngw::Options o;
    o.width = 4000;
    o.height = 3000;
    write(g_dng, dngw::dng(o));

    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* peer, const char* what, double limit) {
        if (const double r = reporter.ratio(ours, peer); r > 0) {
            std::printf("%-40s %.2fx (target <= %.2fx)\n", what, r, limit);
        }
    };
    ratio("BM_Metadata_Ours", "BM_Metadata_Exiv2", "metadata: ours / exiv2", 1.0);
    ratio("BM_Raw_Codec", "BM_Raw_LibRaw", "raw open: codec / one LibRaw decode", 1.3);
    ratio("BM_Upright_Codec", "BM_Upright_TurboJpeg", "upright 4000x3000 o6: codec / turbo", 1.3);
    ratio("BM_Unturned_Codec", "BM_Upright_TurboJpeg", "same picture, orientation 1: codec / turbo", 1.3);
    return 0;
}
