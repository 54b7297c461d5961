// Camera metadata and upright photographs against their peers, in one run; prints the ratios.
//
//   metadata: through the exported host interface, a new codec object per call:
//             CreatePhotoCodecHost + loadFacts + cameraFields + ReleasePhotoCodec, on a 12-MP
//             camera JPEG (EXIF with maker-note sized data and an IFD1 thumbnail) and on the
//             corpus camera JPEGs, vs exiv2's ImageFactory::open + readMetadata.
//   facts:    the same facts-only open of the 12-MP JPEG against its full decode through
//             CreatePhotoCodec / load / image().
//   raw:      a 12-MP DNG through CreatePhotoCodec (metadata read, then decode, then image())
//             vs one LibRaw decode (open_file, unpack, dcraw_process, dcraw_make_mem_image).
//   upright:  a 4000 x 3000 JPEG with orientation 6 through CreatePhotoCodec / load / image()
//             vs libjpeg-turbo decoding the same mapped file into an already-touched BGRA
//             buffer; 50 calls (the slowest against the median) and the peak memory of one.
// The calling thread has COM initialised, as a host's has; ours and the peer alternate.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>
#include <map>
#include <memory>
#include <turbojpeg.h>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "codec/ImgkitHostInterface.h"
#include "codec/ImgkitInterface.h"
#include "platform/com/com.h"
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

// One call of each case, for the interleaved comparisons.
void metadataOurs(const QString& path)
{
    ImgkitHostInterface* codec = CreatePhotoCodecHost(3);
    codec->loadFacts(reinterpret_cast<const char16_t*>(path.utf16()));
    ImgkitCameraMetadata m;
    benchmark::DoNotOptimize(codec->cameraFields(&m, nullptr));
    benchmark::DoNotOptimize(codec->size(0));
    ReleasePhotoCodec(codec);
}

void metadataExiv2(const std::string& path)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    benchmark::DoNotOptimize(image->exifData().count());
}

void codecOnce(const QString& path)
{
    ImgkitInterface* codec = CreatePhotoCodec();
    codec->load(reinterpret_cast<const char16_t*>(path.utf16()));
    QImage img = codec->image();
    benchmark::DoNotOptimize(img.constBits());
    ReleasePhotoCodec(codec);
}

std::vector<unsigned char> g_touched(size_t(4000) * 3000 * 4, 1);

// libjpeg-turbo into a touched buffer, the file read the way the codec's stream reads it.
void turboOnce(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    uchar* m = f.map(0, f.size());
    tjhandle tj = tjInitDecompress();
    tjDecompress2(tj, m, (unsigned long)f.size(), g_touched.data(), 4000, 4000 * 4, 3000, TJPF_BGRA, 0);
    tjDestroy(tj);
    f.unmap(m);
    benchmark::DoNotOptimize(g_touched.data());
}

// What one call of f adds to the resident memory of a child process at its peak, in MiB,
// and in held what stays resident after it returned (the frame pool's blocks).
double childPeakMiB(const std::function<void()>& f, double* held = nullptr)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto kb = [](const char* key) {
            QFile st("/proc/self/status");
            st.open(QIODevice::ReadOnly);
            for (const QByteArray& line : st.readAll().split('\n'))
                if (line.startsWith(key))
                    return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toDouble();
            return -1.0;
        };
        // The child starts with the parent's resident pages: count what the call adds.
        QFile reset("/proc/self/clear_refs");
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        reset.close();
        const double before = kb("VmRSS:");
        f();
        double mib[2] = {(kb("VmHWM:") - before) / 1024.0, (kb("VmRSS:") - before) / 1024.0};
        (void)!::write(fds[1], mib, sizeof mib);
        ::_exit(0);
    }
    ::close(fds[1]);
    double mib[2] = {-1, -1};
    (void)!::read(fds[0], mib, sizeof mib);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (held)
        *held = mib[1];
    return mib[0];
}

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

    // The host's thread has COM initialised, as around every load of the codec.
    com::CoInitialize(nullptr);
    // Memory first, while this process has decoded nothing (a child inherits the pool).
    double held6 = 0, held1 = 0;
    const double peak6 = childPeakMiB([] { codecOnce(g_upright); }, &held6);
    const double peak1 = childPeakMiB([] { codecOnce(g_camera); }, &held1);
    std::printf("%-52s o6 %.1f MiB (%.1f held after), o1 %.1f MiB (%.1f held after), turbo %.1f MiB\n",
                "memory one decode adds at its peak", peak6, held6, peak1, held1,
                childPeakMiB([] { turboOnce(g_upright); }));
    const int n = benchutil::rounds(15);
    using benchutil::compare;
    std::vector<QString> cameras{g_camera};
    for (const QFileInfo& fi : QDir(QStringLiteral(IMGKIT_CORPUS_DIR "/exif/ianare")).entryInfoList({"*.jpg"}, QDir::Files, QDir::Name))
        cameras.push_back(fi.absoluteFilePath());
    std::vector<double> ratios;
    for (const QString& path : cameras) {
        const std::string p = path.toStdString();
        const QByteArray label = ("metadata " + QFileInfo(path).fileName() + ": ours vs exiv2").toUtf8();
        auto c = compare(label.constData(), n * 10, [&] { metadataOurs(path); }, [&] { metadataExiv2(p); },
                         "target <= 0.80");
        if (c.peer.median > 0)
            ratios.push_back(c.ours.median / c.peer.median);
    }
    const auto all = benchutil::spreadOf(ratios);
    if (!ratios.empty())
        std::printf("%-52s median %.3f, worst %.3f over %zu files\n", "metadata: ours / exiv2", all.median, all.max,
                    ratios.size());
    compare("facts of 4000x3000 JPEG vs its full decode", n, [&] { metadataOurs(g_camera); },
            [&] { codecOnce(g_camera); }, "target <= 0.02");
    compare("raw 4000x3000 DNG: codec vs one LibRaw decode", 3, [&] { codecOnce(g_dng); },
            [&] {
                auto processor = std::make_unique<LibRaw>(0);
                processor->imgdata.params.use_camera_wb = 1;
                const QByteArray path = QFile::encodeName(g_dng);
                if (processor->open_file(path.constData()) == LIBRAW_SUCCESS && processor->unpack() == LIBRAW_SUCCESS &&
                    processor->dcraw_process() == LIBRAW_SUCCESS) {
                    int err = 0;
                    LibRaw::dcraw_clear_mem(processor->dcraw_make_mem_image(&err));
                }
            },
            "target <= 1.30");
    // 50 calls: the median, and the slowest call against it (a stalled allocation shows there).
    auto up = compare("upright o6 4000x3000: codec vs turbo touched", 50, [&] { codecOnce(g_upright); },
                      [&] { turboOnce(g_upright); }, "target <= 1.10");
    if (up.ours.median > 0)
        std::printf("%-52s slowest call %.2f ms = %.2fx the median (target <= 1.5)\n", "upright o6: stalls",
                    up.ours.max, up.ours.max / up.ours.median);
    compare("unturned o1 4000x3000: codec vs turbo touched", n, [&] { codecOnce(g_camera); },
            [&] { turboOnce(g_camera); }, "reference");
    com::CoUninitialize();
    return 0;
}
