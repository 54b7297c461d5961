// A 12-MP phone HEIC (4032 x 3024, its rotation stored as a HEIF transformation) decoded
//
//   codec:   CreatePhotoCodec / load / image() / ReleasePhotoCodec, the reference add-on
//            installed in the default add-on folder of a temporary machine (metadata read,
//            plugin lookup and decode included)
//   libheif: heif_context_read_from_file, the primary image, heif_decode_image to
//            interleaved RGBA with the transformations applied
//
// interleaved call by call (benchutil::compare), on the phone photo (target <= 1.10x) and on a
// 300 x 200 file, where the fixed cost of our path shows; then the most threads each path ran
// at once. BENCH_ROUNDS sets the rounds.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <libheif/heif.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "codec/ImgkitInterface.h"
#include "platform/registry/registry.h"

namespace {

std::string g_file;
std::string g_small;

QImage decodeWithCodec(const std::string& file = g_file)
{
    ImgkitInterface* codec = CreatePhotoCodec();
    const std::u16string path = QString::fromStdString(file).toStdU16String();
    QImage image;
    if (codec->load(path.c_str()))
        image = codec->image();
    ReleasePhotoCodec(codec);
    return image;
}

bool decodeWithLibheif(const std::string& file = g_file, int* width = nullptr, int* height = nullptr)
{
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    bool ok = heif_context_read_from_file(ctx, file.c_str(), nullptr).code == heif_error_Ok
              && heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok
              && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
                     == heif_error_Ok;
    if (ok) {
        int stride = 0;
        const uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        benchmark::DoNotOptimize(pixels);
        if (width)
            *width = heif_image_get_width(image, heif_channel_interleaved);
        if (height)
            *height = heif_image_get_height(image, heif_channel_interleaved);
    }
    if (image)
        heif_image_release(image);
    if (handle)
        heif_image_handle_release(handle);
    heif_context_free(ctx);
    return ok;
}

int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

// The most threads of this process seen while `work` runs, less those running before (and
// less the sampler itself).
int peakThreads(const std::function<void()>& work)
{
    const int before = threadCount();
    std::atomic<bool> done{false};
    std::atomic<int> peak{0};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), threadCount());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak - before;
}

void setInstallRoot(const std::string& root)
{
    reg::Key key;
    reg::createKey(reg::Key::currentUser(), "Software\\Tavrin\\Office\\6.0\\Common", reg::KEY_ALL_ACCESS, key);
    reg::setValue(key, "InstallRoot", reg::Value::fromString(root));
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A machine of its own: the add-on in the default folder below a fresh install root.
    QTemporaryDir machine;
    const std::string root = machine.path().toStdString();
    setenv("HOME", (root + "/home").c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        setenv(v, (root + "/home/" + v).c_str(), 1);
    setenv("IMGKIT_SYSTEM_ROOT", (root + "/system").c_str(), 1);
    const std::string addon = root + "/install/office6/addons/photo";
    std::filesystem::create_directories(addon);
    std::filesystem::copy_file(PHOTO_DLL, addon + "/photo.dll");
    std::filesystem::copy_file(HEIFCODEC_DLL, addon + "/heifcodec.dll");
    setInstallRoot(root + "/install");

    QApplication app(argc, argv);
    g_file = IMGKIT_CORPUS_DIR "/heic/exiv2/2021-02-13-1929.heic";
    g_small = IMGKIT_CORPUS_DIR "/heic/exiv2/Stonehenge.heic";
    if (!QFile::exists(QString::fromStdString(g_file))) {
        std::fprintf(stderr, "missing %s\n", g_file.c_str());
        return 1;
    }
    heif_init(nullptr);

    // Both paths must give the photo upright before any figure counts.
    int width = 0, height = 0;
    if (decodeWithCodec().size() != QSize(3024, 4032) || !decodeWithLibheif(g_file, &width, &height) ||
        QSize(width, height) != QSize(3024, 4032)) {
        std::fprintf(stderr, "the photo did not decode upright on both paths\n");
        return 1;
    }
    const int n = benchutil::rounds(15);
    benchutil::compare("12-MP HEIC: codec vs libheif", n, [] { benchmark::DoNotOptimize(decodeWithCodec().constBits()); },
                       [] { decodeWithLibheif(); }, "target <= 1.10");
    const benchutil::Comparison small = benchutil::compare(
        "300x200 HEIC: codec vs libheif", n * 4, [] { benchmark::DoNotOptimize(decodeWithCodec(g_small).constBits()); },
        [] { decodeWithLibheif(g_small); }, "the fixed cost of our path");
    std::printf("%-52s %.2f ms (difference of the medians)\n", "fixed cost of the codec path (300x200 file)",
                small.ours.median - small.peer.median);
    const int ours = peakThreads([] { decodeWithCodec(g_file); });
    const int peer = peakThreads([] { decodeWithLibheif(g_file); });
    std::printf("threads at once beside the caller: codec %d, libheif %d\n", ours, peer);
    return 0;
}
