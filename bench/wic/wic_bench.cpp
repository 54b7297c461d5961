// Imaging-layer benchmarks with their peers, interleaved call by call; ratios ours / peer.
//   jpeg     4000 x 3000, quality 90, 4:2:0, no restart markers (banded on up to 6 threads):
//            CreatePhotoCodec + load + image() + release, a new object each call, vs
//            libjpeg-turbo into a touched BGRA buffer and into a fresh malloc'ed one; the same
//            with EXIF orientation 6 (turned by the codec); every corpus JPEG of at least a
//            megapixel. The thread count follows the cores the process may run on (taskset).
//   restart  the same picture with a restart marker every MCU row (as `jpegtran -restart 1`
//            writes it), the same peers.
//   png      4000 x 3000 RGBA, the synthetic photo and a plasma fractal with an alpha gradient
//            (ImageMagick's convert makes it; it compresses far less): the codec path vs
//            libpng's simplified API to BGRA with premultiplication, and libspng to RGBA8 with
//            the same premultiplication; then each decode's peak memory above the process's
//            baseline, ours and libpng's, each measured in a fresh process of this program
//            after a warm-up on a small picture (pages of the mapped file count; malloc's
//            mmap threshold fixed, so freed blocks of either go back to the system alike).
//   tiff     60 pages: the codec's lazy load vs decoding every page; pages decoded while
//            paging forwards and while jumping at random.
//   huge     12000 x 10000 JPEG: the codec at screen size vs libjpeg-turbo's DCT-scaled decode.
// Every peer maps the file anew in every call, as the codec's file stream does. Test pictures
// are generated at start in a temporary directory. BENCH_ROUNDS sets the rounds per pair;
// WIC_BENCH_QUICK leaves out the huge JPEG.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"
#include "tests/common/jpeg_encode.h"

#include <QApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <spng.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "backends/ImagePixmap.h"
#include "codec/base/WicCodec.h"
#include "codec/base/ImageFormats.h"
#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "platform/system/environment.h"

namespace {

QString gDir;
QString jpgPath, pngPath, tifPath, hugePath, orientedPath;
QSharedPointer<ImageWrapper> tifW;


// A photo-like test picture: smooth gradients with some noise (compresses like a photo).
QImage photo(int w, int h, bool alpha)
{
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int n = int(rng() & 15);
            int r = (x * 255 / w + n) & 0xFF, g = (y * 255 / h + n) & 0xFF, b = ((x + y) / 16 + n) & 0xFF;
            int a = alpha ? ((x / 64 + y / 64) % 4 == 0 ? 255 : 64 + ((x + y) & 127)) : 255;
            row[x] = qRgba(r, g, b, a);
        }
    }
    return img;
}

// ---- file access shared by every peer: the file mapped anew in each call -------------
struct Mapped {
    explicit Mapped(const QString& path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            size = size_t(st.st_size);
            void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            data = m == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(m);
        }
    }
    ~Mapped()
    {
        if (data)
            ::munmap(const_cast<uint8_t*>(data), size);
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// ---- peers -------------------------------------------------------------------------
void turboDecode(const Mapped& m, uint8_t* out, unsigned denom)
{
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, m.data, static_cast<unsigned long>(m.size));
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGRA;
    c.scale_num = 1;
    c.scale_denom = denom;
    jpeg_start_decompress(&c);
    const size_t stride = size_t(c.output_width) * 4;
    while (c.output_scanline < c.output_height) {
        JSAMPROW rows[16];
        int n = 0;
        for (; n < 16 && c.output_scanline + n < c.output_height; ++n)
            rows[n] = out + (c.output_scanline + n) * stride;
        jpeg_read_scanlines(&c, rows, JDIMENSION(n));
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
}

void premultiply(uint8_t* p, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        unsigned a = p[3];
        if (a == 255)
            continue;
        for (int k = 0; k < 3; ++k) {
            unsigned t = p[k] * a + 128;
            p[k] = uint8_t((t + (t >> 8)) >> 8);
        }
    }
}

// The host's whole path: a new codec object, load, image(), release.
void codecDecode(const QString& path)
{
    ImgkitInterface* codec = CreatePhotoCodec();
    codec->load(reinterpret_cast<const char16_t*>(path.utf16()));
    QImage img = codec->image();
    benchmark::DoNotOptimize(img.constBits());
    if (img.isNull())
        std::fprintf(stderr, "codec did not decode %s\n", qPrintable(path));
    ReleasePhotoCodec(codec);
}

std::vector<uint8_t> gTouched(size_t(4000) * 3000 * 4 * 3 / 2, 1); // room for the corpus files too

void turboTouched(const QString& path)
{
    Mapped m(path);
    turboDecode(m, gTouched.data(), 1);
    benchmark::DoNotOptimize(gTouched.data());
}

void turboFresh(const QString& path)
{
    Mapped m(path);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(4000) * 3000 * 4));
    turboDecode(m, out, 1);
    benchmark::DoNotOptimize(out);
    std::free(out);
}

void libpngSimplifiedPremultiplied(const QString& path)
{
    Mapped m(path);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, m.data, m.size);
    image.format = PNG_FORMAT_BGRA;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
    png_image_finish_read(&image, nullptr, out, 0, nullptr);
    premultiply(out, size_t(image.width) * image.height);
    benchmark::DoNotOptimize(out);
    std::free(out);
}

void libspngPremultiplied(const QString& path)
{
    Mapped m(path);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, m.data, m.size);
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size));
    spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, 0);
    premultiply(out, size / 4);
    benchmark::DoNotOptimize(out);
    std::free(out);
    spng_ctx_free(ctx);
}

// A field of /proc/self/status in KiB.
long statusKiB(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            v = std::atol(line + n + 1);
    std::fclose(f);
    return v;
}

// In a fresh process of this program (`--peak-child ours|libpng SMALL BIG`): a warm-up on the
// small picture through the same path (libraries and plugins loaded, nothing of the big
// picture's size pooled or cached), then the peak is reset to the current size (clear_refs 5)
// and the big picture decoded once. Prints the peak above that baseline in MiB.
int peakChild(const char* who, const QString& small, const QString& big)
{
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    const bool ours = std::strcmp(who, "ours") == 0;
    auto decode = [&](const QString& path) {
        if (ours)
            codecDecode(path);
        else
            libpngSimplifiedPremultiplied(path);
    };
    decode(small);
    malloc_trim(0);
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY);
    if (clear < 0 || ::write(clear, "5", 1) != 1)
        return 1;
    ::close(clear);
    const long base = statusKiB("VmRSS");
    decode(big);
    const long peak = statusKiB("VmHWM");
    if (base <= 0 || peak <= 0)
        return 1;
    std::printf("%.3f\n", double(peak - base) / 1024.0);
    return 0;
}

// Runs one measuring process; -1 when it gave no figure.
double peakAboveBaselineMiB(const char* who, const QString& small, const QString& big)
{
    QProcess p;
    p.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--peak-child"), QString::fromLatin1(who), small, big});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const double v = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? v : -1;
}

// Peaks of ours and libpng's, alternated process by process; medians and spreads printed.
void comparePeaks(const char* label, const QString& path, int rounds)
{
    if (const char* only = std::getenv("BENCH_ONLY"); only && !std::strstr(label, only))
        return;
    const QString small = gDir + "/small.png";
    if (!QFile::exists(small))
        photo(64, 48, true).save(small, "PNG");
    std::vector<double> ours, peer;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(peakAboveBaselineMiB("ours", small, path));
        peer.push_back(peakAboveBaselineMiB("libpng", small, path));
    }
    const benchutil::Spread a = benchutil::spreadOf(ours), b = benchutil::spreadOf(peer);
    std::printf("%-52s ours %6.1f MiB [%.1f..%.1f]  libpng %6.1f MiB [%.1f..%.1f]  ratio %.3f  target <= 1.30\n", label,
                a.median, a.p10, a.p90, b.median, b.p10, b.p90, b.median > 0 ? a.median / b.median : 0.0);
    std::fflush(stdout);
}

// The same picture with a restart marker after every MCU row (libjpeg's restart_in_rows 1).
bool writeRestartJpeg(const QImage& picture, const QString& path)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    testenv::JpegSettings settings;
    settings.restartRows = 1;
    const std::vector<uint8_t> jpg =
        testenv::encodeJpeg(rgb.constBits(), size_t(rgb.bytesPerLine()), rgb.width(), rgb.height(), settings);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(jpg.data()), qint64(jpg.size())) == qint64(jpg.size());
}

// Quality 90, 4:2:0, no restart markers, an EXIF block with the orientation given.
bool writeOrientedJpeg(const QImage& picture, int orientation, const QString& path)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    testenv::JpegSettings settings;
    // "Exif\0\0", a little-endian TIFF header, one IFD entry: Orientation (SHORT) = orientation.
    std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += char(orientation);
    exif.append("\0\0\0\0\0\0\0", 7);
    settings.markers.push_back({JPEG_APP0 + 1, exif});
    const std::vector<uint8_t> jpg =
        testenv::encodeJpeg(rgb.constBits(), size_t(rgb.bytesPerLine()), rgb.width(), rgb.height(), settings);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(jpg.data()), qint64(jpg.size())) == qint64(jpg.size());
}

// ---- tiff 60 pages ------------------------------------------------------------------
void tiffLazyLoad()
{
    ImgkitInterface* codec = CreatePhotoCodec();
    codec->load(reinterpret_cast<const char16_t*>(tifPath.utf16()));
    QImage img = codec->image();
    benchmark::DoNotOptimize(img.constBits());
    ReleasePhotoCodec(codec);
}

void tiffAllPages()
{
    com::CoInitialize(nullptr);
    {
        com::ComPtr<wic::ImagingFactory> f;
        wic::createImagingFactory(f);
        com::ComPtr<wic::BitmapDecoder> d;
        f->CreateDecoderFromFilename(reinterpret_cast<const char16_t*>(tifPath.utf16()), nullptr, wic::GENERIC_READ,
                                     wic::WICDecodeMetadataCacheOnDemand, d.put());
        uint32_t n = 0;
        d->GetFrameCount(&n);
        std::vector<QImage> pages;
        for (uint32_t i = 0; i < n; ++i) {
            com::ComPtr<wic::FrameDecode> fr;
            com::ComPtr<wic::FormatConverter> c;
            d->GetFrame(i, fr.put());
            f->CreateFormatConverter(c.put());
            c->Initialize(fr.get(), wic::GUID_WICPixelFormat32bppPBGRA, wic::WICBitmapDitherTypeNone, nullptr, 0,
                          wic::WICBitmapPaletteTypeCustom);
            pages.push_back(wicCopyToImage(c.get()));
        }
        benchmark::DoNotOptimize(pages.data());
    }
    com::CoUninitialize();
}

unsigned gHugeDenom = 8;


// Most pages decoded at once while paging forwards through every page, and while jumping
// to 500 pages chosen at random.
void pagingPeak()
{
    ImagePixmap& p = *dynamic_cast<ImagePixmap*>(tifW->backendObject());
    auto decodedNow = [&] {
        int decoded = 0;
        for (int k = 0; k < p.frameCount(); ++k)
            decoded += p.isFrameDecoded(k);
        return decoded;
    };
    int forwards = 0, jumping = 0;
    for (int i = 0; i < p.frameCount(); ++i) {
        p.image(i, 0, 0);
        forwards = std::max(forwards, decodedNow());
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i) {
        p.image(int(rng() % uint32_t(p.frameCount())), 0, 0);
        jumping = std::max(jumping, decodedNow());
    }
    std::printf("%-52s forwards %d, random jumps %d (target: at most 13)\n", "tiff: most pages decoded at once", forwards,
                jumping);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--peak-child") == 0)
        return peakChild(argv[2], QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    QTemporaryDir dir;
    gDir = dir.path();
    jpgPath = gDir + "/photo.jpg";
    pngPath = gDir + "/photo.png";
    tifPath = gDir + "/pages.tif";
    hugePath = gDir + "/huge.jpg";
    const bool quick = qEnvironmentVariableIsSet("WIC_BENCH_QUICK");
    photo(4000, 3000, false).save(jpgPath, "JPEG", 90);
    orientedPath = gDir + "/oriented.jpg";
    writeOrientedJpeg(photo(4000, 3000, false), 6, orientedPath);
    photo(4000, 3000, true).save(pngPath, "PNG");
    // The less compressible picture: ImageMagick's plasma fractal with an alpha gradient.
    QString plasmaPath = gDir + "/plasma.png";
    {
        QProcess convert;
        convert.start(QStringLiteral("convert"),
                      {"-size", "4000x3000", "plasma:fractal", "-seed", "3", "(", "-size", "4000x3000", "gradient:", ")",
                       "-alpha", "off", "-compose", "CopyOpacity", "-composite", "PNG32:" + plasmaPath});
        if (!convert.waitForFinished(600000) || convert.exitCode() != 0 || !QFile::exists(plasmaPath)) {
            std::fprintf(stderr, "ImageMagick's convert did not make the plasma picture: its rows are left out\n");
            plasmaPath.clear();
        }
    }
    {
        // 60 pages of 800 x 600 through the layer's own multi-page TIFF writer.
        com::CoInitialize(nullptr);
        com::ComPtr<wic::ImagingFactory> f;
        wic::createImagingFactory(f);
        com::ComPtr<wic::Stream> s;
        f->CreateStream(s.put());
        s->InitializeFromFilename(reinterpret_cast<const char16_t*>(tifPath.utf16()), wic::GENERIC_WRITE);
        com::ComPtr<wic::BitmapEncoder> e;
        f->CreateEncoder(wic::GUID_ContainerFormatTiff, nullptr, e.put());
        e->Initialize(s.get(), wic::WICBitmapEncoderNoCache);
        QImage page = photo(800, 600, false).convertToFormat(QImage::Format_RGB888).rgbSwapped();
        for (int i = 0; i < 60; ++i) {
            com::ComPtr<wic::FrameEncode> fr;
            e->CreateNewFrame(fr.put(), nullptr);
            fr->Initialize(nullptr);
            fr->SetSize(800, 600);
            wic::Guid g = wic::GUID_WICPixelFormat24bppBGR;
            fr->SetPixelFormat(&g);
            fr->WritePixels(600, uint32_t(page.bytesPerLine()), uint32_t(page.sizeInBytes()), page.constBits());
            fr->Commit();
        }
        e->Commit();
        com::CoUninitialize();
    }
    if (!quick)
        photo(12000, 10000, false).save(hugePath, "JPEG", 85);
    const QString rstPath = gDir + "/restart.jpg";
    writeRestartJpeg(photo(4000, 3000, false), rstPath);
    tifW = ImageWrapper::create(tifPath, true);

    // The huge JPEG's DCT scale for a screen: the largest whose scaled size still covers the
    // downscale target, as the codec's reader picks it.
    auto hugeDenom = [](const QSize& screen) {
        const QSize target = ImagePixmap::downscaleTarget(QSize(12000, 10000), screen);
        unsigned denom = 1;
        for (unsigned d : {1u, 2u, 4u, 8u})
            if ((12000 + d - 1) / d >= unsigned(target.width()) && (10000 + d - 1) / d >= unsigned(target.height()))
                denom = d;
        std::printf("screen %dx%d, huge target %dx%d, DCT scale 1/%u, %u cores\n", screen.width(), screen.height(),
                    target.width(), target.height(), denom, sys::usableCores());
        return denom;
    };
    gHugeDenom = hugeDenom(QGuiApplication::primaryScreen()->geometry().size());

    const int n = benchutil::rounds(15);
    using benchutil::compare;
    compare("jpeg 4000x3000: codec vs turbo touched buffer", n, [&] { codecDecode(jpgPath); },
            [&] { turboTouched(jpgPath); }, "target <= 0.45 on 6 threads");
    compare("jpeg 4000x3000 orientation 6: codec vs turbo touched buffer", n, [&] { codecDecode(orientedPath); },
            [&] { turboTouched(orientedPath); }, "target <= 0.50 on 6 threads");
    compare("jpeg 4000x3000: codec vs turbo fresh malloc", n, [&] { codecDecode(jpgPath); },
            [&] { turboFresh(jpgPath); }, "reference");
    compare("jpeg restart rows: codec vs turbo touched buffer", n, [&] { codecDecode(rstPath); },
            [&] { turboTouched(rstPath); }, "target <= 0.40");
    // Every corpus JPEG of at least a megapixel (camera files; two of them carry restart
    // markers).
    {
        QStringList photos;
        QDirIterator it(QStringLiteral(IMGKIT_CORPUS_DIR), {"*.jpg", "*.JPG", "*.jpeg"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QSize size = QImageReader(file).size();
            if (qint64(size.width()) * size.height() >= (qint64(1) << 20))
                photos << file;
        }
        photos.sort();
        for (const QString& file : photos)
            compare(qPrintable("corpus " + QFileInfo(file).fileName() + ": codec vs turbo touched"), n,
                    [&] { codecDecode(file); }, [&] { turboTouched(file); }, "corpus camera JPEG");
    }
    // Corpus JPEGs with restart markers that begin MCU rows and at least a megapixel.
    for (const char* rel : {"/exif/ianare-tests/67-0_length_string.jpg", "/exif/ianare-invalid/corrupted.jpg"}) {
        const QString file = QStringLiteral(IMGKIT_CORPUS_DIR) + rel;
        if (QFile::exists(file))
            compare(qPrintable(QFileInfo(file).fileName() + ": codec vs turbo touched"), n, [&] { codecDecode(file); },
                    [&] { turboTouched(file); }, "corpus, restart markers");
    }
    compare("png 4000x3000 RGBA: codec vs libpng simplified+premul", n, [&] { codecDecode(pngPath); },
            [&] { libpngSimplifiedPremultiplied(pngPath); }, "target <= 0.60");
    compare("png 4000x3000 RGBA: libspng+premul vs libpng+premul", n, [&] { libspngPremultiplied(pngPath); },
            [&] { libpngSimplifiedPremultiplied(pngPath); }, "candidate");
    if (!plasmaPath.isEmpty()) {
        compare("png plasma 4000x3000 RGBA: codec vs libpng+premul", n, [&] { codecDecode(plasmaPath); },
                [&] { libpngSimplifiedPremultiplied(plasmaPath); }, "target <= 0.60");
        compare("png plasma 4000x3000 RGBA: libspng vs libpng+premul", n, [&] { libspngPremultiplied(plasmaPath); },
                [&] { libpngSimplifiedPremultiplied(plasmaPath); }, "candidate");
    }
    comparePeaks("png 4000x3000 RGBA: peak memory above baseline", pngPath, 5);
    if (!plasmaPath.isEmpty())
        comparePeaks("png plasma 4000x3000 RGBA: peak memory", plasmaPath, 5);
    compare("tiff 60 pages: lazy load vs all pages decoded", n, tiffLazyLoad, tiffAllPages, "target <= 0.15");
    // The offscreen platform's screen (800 x 600), then a 1920 x 1080 screen asked for through
    // the codec's own screen-size setting, so the target is computed on the same path.
    for (const QSize screen : {QSize(), QSize(1920, 1080)}) {
        if (quick)
            break;
        if (!screen.isEmpty()) {
            ImagePixmap::setScreenSize(screen);
            gHugeDenom = hugeDenom(screen);
        }
        const QSize shown = screen.isEmpty() ? QGuiApplication::primaryScreen()->geometry().size() : screen;
        std::vector<uint8_t> scaled(size_t(12000 / gHugeDenom + 1) * (10000 / gHugeDenom + 1) * 4);
        compare(qPrintable(QStringLiteral("huge 12000x10000: codec at %1x%2 vs turbo DCT-scaled")
                               .arg(shown.width())
                               .arg(shown.height())),
                n, [&] { codecDecode(hugePath); },
                [&] {
                    Mapped m(hugePath);
                    uint8_t* buf = static_cast<uint8_t*>(std::malloc(scaled.size()));
                    turboDecode(m, buf, gHugeDenom);
                    benchmark::DoNotOptimize(buf);
                    std::free(buf);
                },
                "target <= 0.60 on 6 threads");
    }
    ImagePixmap::setScreenSize(QSize());
    pagingPeak();
    tifW.reset();
    return 0;
}
