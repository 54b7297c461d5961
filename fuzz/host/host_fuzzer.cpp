// Fuzzes libimgkit.so through its exported host interface, as a viewer and a thumbnailer
// drive it. The first input byte picks the file's suffix from kSuffixes (every backend is
// reached: the sniffed formats, the ones only their suffix names, and the Qt image plugins),
// the rest is the file. Each input is loaded, decoded, paged, scaled and asked for its
// metadata and failure text, then loaded again at thumbnail size.
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/ImgkitHostInterface.h"
#include "codec/gdiplus_startup.h"

namespace {

// make_seeds.py reads this table: keep it one quoted suffix per entry.
const char* const kSuffixes[] = {
    "jpg", "png", "gif", "bmp", "tif", "ico", "svg", "svgz", "wmf", "emf", "xmind", "tga",
    "pcx", "xbm", "pbm", "pgm", "ppm", "ras", "wbmp", "webp", "psd", "xpm", "wdp", "cr2",
    "dng", "nef", "heic", "bin",
};
constexpr size_t kSuffixCount = sizeof kSuffixes / sizeof kSuffixes[0];

std::string g_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    char pattern[] = "/tmp/imgkit-host-fuzz-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    g_dir = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_dir, ignored);
    });
    // A machine of its own: the library's settings, caches and hives stay in the directory.
    setenv("HOME", g_dir.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR", "IMGKIT_SYSTEM_ROOT"})
        setenv(name, (g_dir + "/" + name).c_str(), 1);
    mkdir((g_dir + "/XDG_RUNTIME_DIR").c_str(), 0700);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    // Metafiles open only for a host that started the renderer, as a host does.
    static uintptr_t token = 0;
    GdiplusStartupInput input{1, nullptr, 0, 0};
    GdiplusStartup(&token, &input, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string path = g_dir + "/input." + kSuffixes[data[0] % kSuffixCount];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1)
        std::abort();
    std::fclose(f);
    const std::u16string path16 = QString::fromStdString(path).toStdU16String();

    ImgkitHostInterface* codec = CreatePhotoCodecHost(IMGKIT_HOST_INTERFACE_VERSION);
    if (!codec)
        std::abort();
    const bool loaded = codec->load(path16.c_str());
    codec->image();
    if (!loaded && codec->failureCode() == ImgkitOk)
        std::abort(); // a load that failed says why
    codec->formatId();
    codec->formatName();
    codec->orientation();
    codec->downscaled();
    codec->isAnimated();
    const int frames = codec->frameCount();
    for (int i = 0; i < frames && i < 4; ++i) {
        codec->size(i);
        codec->frameDelay(i);
        codec->frame(i);
    }
    codec->frame(frames); // one past the end
    codec->scaledFrame(0, 64, 48);
    ImgkitCameraMetadata metadata;
    QString reason;
    codec->cameraMetadata(&metadata, &reason);
    if (codec->failureCode() != ImgkitOk && codec->failureReason().isEmpty())
        std::abort(); // every failure has its text
    codec->loadBounded(path16.c_str(), 96, 96);
    codec->image();
    // Frame 0 into a host's buffer after a facts-only load (a JPEG straight from its decoder),
    // made for the size the header states and again for the size the decode reports.
    if (codec->loadFacts(path16.c_str())) {
        QSize want = codec->size(0);
        for (int attempt = 0; attempt < 2 && want.isValid() && qint64(want.width()) * want.height() <= (1 << 22);
             ++attempt) {
            const qint64 stride = qint64(want.width()) * 4 + 4;
            std::vector<uint8_t> rows(size_t(stride * want.height()));
            QSize actual;
            const int rc = codec->copyRgba(rows.data(), want.width(), want.height(), stride, qint64(rows.size()), &actual);
            if (rc != ImgkitBufferMismatch || actual == want)
                break;
            want = actual;
        }
    }
    ReleasePhotoCodec(codec);
    return 0;
}
