// Imaging-layer benchmarks with their peers in the same run; ratios printed at the end.
//   jpeg  4000 x 3000: ImagePixmap load + image() vs libjpeg-turbo into a fresh malloc'ed
//         BGRA buffer and into an already touched one; Qt's reader for reference.
//   png   4000 x 3000 RGBA: ImagePixmap load + image() vs libpng's simplified API to BGRA
//         with premultiplication.
//   tiff  60 pages: ImagePixmap load (lazy) vs decoding every page; peak decoded pages while
//         paging through all of them.
//   huge  12000 x 10000 JPEG: ImagePixmap load at screen size vs libjpeg-turbo's DCT-scaled
//         decode and a full-size decode.
// Test pictures are generated at start in a temporary directory.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <QApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "backends/ImagePixmap.h"
#include "codec/base/WicCodec.h"
#include "codec/base/ImageFormats.h"
#include "codec/ImageWrapper.h"

namespace {

QString gDir;
QString jpgPath, pngPath, tifPath, hugePath;
QSharedPointer<ImageWrapper> jpgW, pngW, tifW, hugeW;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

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

// ---- peers -------------------------------------------------------------------------
struct JpegErr {
    jpeg_error_mgr pub;
};

void turboDecode(const QByteArray& bytes, uint8_t* out, unsigned denom, unsigned* ow = nullptr, unsigned* oh = nullptr)
{
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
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
    if (ow)
        *ow = c.output_width;
    if (oh)
        *oh = c.output_height;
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

// ---- jpeg 4000 x 3000 ---------------------------------------------------------------
void BM_Jpeg_Ours(benchmark::State& st)
{
    for (auto _ : st) {
        ImagePixmap p(jpgW.data());
        p.load(jpgW->formats->entryAt(1));
        QImage img = p.image(0, 0, 0);
        benchmark::DoNotOptimize(img.constBits());
    }
}
void BM_Jpeg_TurboFreshMalloc(benchmark::State& st)
{
    for (auto _ : st) {
        QByteArray bytes = readAll(jpgPath);
        uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(4000) * 3000 * 4));
        turboDecode(bytes, out, 1);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}
void BM_Jpeg_TurboTouchedBuffer(benchmark::State& st)
{
    std::vector<uint8_t> out(size_t(4000) * 3000 * 4, 1);
    for (auto _ : st) {
        QByteArray bytes = readAll(jpgPath);
        turboDecode(bytes, out.data(), 1);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_Jpeg_QtReader(benchmark::State& st)
{
    for (auto _ : st) {
        QImage img = QImageReader(jpgPath).read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        benchmark::DoNotOptimize(img.constBits());
    }
}

// ---- png 4000 x 3000 RGBA -----------------------------------------------------------
void BM_Png_Ours(benchmark::State& st)
{
    for (auto _ : st) {
        ImagePixmap p(pngW.data());
        p.load(pngW->formats->entryAt(6));
        QImage img = p.image(0, 0, 0);
        benchmark::DoNotOptimize(img.constBits());
    }
}
void pngSimplified(bool premultiplied)
{
    QByteArray bytes = readAll(pngPath);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size()));
    image.format = PNG_FORMAT_BGRA;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
    png_image_finish_read(&image, nullptr, out, 0, nullptr);
    if (premultiplied)
        premultiply(out, size_t(image.width) * image.height);
    benchmark::DoNotOptimize(out);
    std::free(out);
}
void BM_Png_LibpngSimplifiedPremultiplied(benchmark::State& st)
{
    for (auto _ : st)
        pngSimplified(true);
}
void BM_Png_LibpngSimplified(benchmark::State& st)
{
    for (auto _ : st)
        pngSimplified(false);
}

// ---- tiff 60 pages ------------------------------------------------------------------
void BM_Tiff_OursLoadLazy(benchmark::State& st)
{
    for (auto _ : st) {
        ImagePixmap p(tifW.data());
        p.load(tifW->formats->entryAt(8));
        benchmark::DoNotOptimize(p.frameCount());
    }
}
void BM_Tiff_AllPagesDecoded(benchmark::State& st)
{
    for (auto _ : st) {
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
}
void BM_Tiff_QtReaderAllPages(benchmark::State& st)
{
    for (auto _ : st) {
        ImagePixmap p(tifW.data());
        p.load(tifW->formats->entryAt(9));
        benchmark::DoNotOptimize(p.frameCount());
    }
}

// ---- huge JPEG at screen size -------------------------------------------------------
void BM_Huge_OursScreenSize(benchmark::State& st)
{
    for (auto _ : st) {
        ImagePixmap p(hugeW.data());
        p.setAllowDownscale(true);
        p.load(hugeW->formats->entryAt(1));
        QImage img = p.image(0, 0, 0);
        benchmark::DoNotOptimize(img.constBits());
        st.counters["width"] = img.width();
    }
}
unsigned gHugeDenom = 8;
void BM_Huge_TurboDctScaled(benchmark::State& st)
{
    std::vector<uint8_t> out(size_t(12000 / gHugeDenom + 1) * (10000 / gHugeDenom + 1) * 4);
    for (auto _ : st) {
        QByteArray bytes = readAll(hugePath);
        uint8_t* buf = static_cast<uint8_t*>(std::malloc(out.size()));
        turboDecode(bytes, buf, gHugeDenom);
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
}
void BM_Huge_TurboFullSize(benchmark::State& st)
{
    for (auto _ : st) {
        QByteArray bytes = readAll(hugePath);
        uint8_t* buf = static_cast<uint8_t*>(std::malloc(size_t(12000) * 10000 * 4));
        turboDecode(bytes, buf, 1);
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
}

benchutil::RatioReporter gReporter;

void ratio(const char* what, const std::string& a, const std::string& b, const char* target)
{
    const double x = gReporter.time(a), y = gReporter.time(b);
    if (x > 0 && y > 0)
        std::printf("%-58s %8.2f ms / %8.2f ms = %.3f  (%s)\n", what, x, y, x / y, target);
}

long statusKb(const char* key)
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Peak of decoded pages while paging through every page one by one: counted after each
// step, and as the process's resident high-water mark above the state after load.
void pagingPeak()
{
    const double pageKb = 800.0 * 600 * 4 / 1024;
    ImagePixmap p(tifW.data());
    p.load(tifW->formats->entryAt(8));
    QFile reset("/proc/self/clear_refs");
    const bool canReset = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
    reset.close();
    const long base = statusKb("VmRSS:");
    int most = 0;
    for (int i = 0; i < p.frameCount(); ++i) {
        p.image(i, 0, 0);
        int decoded = 0;
        for (int k = 0; k < p.frameCount(); ++k)
            decoded += p.isFrameDecoded(k);
        most = std::max(most, decoded);
    }
    const long hwm = statusKb("VmHWM:");
    std::printf("%-58s %d pages after each step (target: at most 14)\n", "tiff: decoded pages while paging 0..59", most);
    if (canReset)
        std::printf("%-58s %.1f pages' worth above the 6 pages decoded by load (%ld kB)\n",
                    "tiff: resident high-water mark while paging", double(hwm - base) / pageKb, hwm - base);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    gDir = dir.path();
    jpgPath = gDir + "/photo.jpg";
    pngPath = gDir + "/photo.png";
    tifPath = gDir + "/pages.tif";
    hugePath = gDir + "/huge.jpg";
    const bool quick = qEnvironmentVariableIsSet("WIC_BENCH_QUICK");
    photo(4000, 3000, false).save(jpgPath, "JPEG", 90);
    photo(4000, 3000, true).save(pngPath, "PNG");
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
    jpgW = ImageWrapper::create(jpgPath, true);
    pngW = ImageWrapper::create(pngPath, true);
    tifW = ImageWrapper::create(tifPath, true);
    if (!quick)
        hugeW = ImageWrapper::create(hugePath, true);

    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize target = ImagePixmap::downscaleTarget(QSize(12000, 10000), screen);
    for (unsigned d : {1u, 2u, 4u, 8u})
        if ((12000 + d - 1) / d >= unsigned(target.width()) && (10000 + d - 1) / d >= unsigned(target.height()))
            gHugeDenom = d;
    std::printf("screen %dx%d, huge target %dx%d, DCT scale 1/%u\n", screen.width(), screen.height(), target.width(),
                target.height(), gHugeDenom);

    com::CoInitialize(nullptr); // as the wrapper does around loading
    benchmark::RegisterBenchmark("jpeg/ours_load_image", BM_Jpeg_Ours)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("jpeg/turbo_fresh_malloc", BM_Jpeg_TurboFreshMalloc)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("jpeg/turbo_touched_buffer", BM_Jpeg_TurboTouchedBuffer)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("jpeg/qt_reader_premultiplied", BM_Jpeg_QtReader)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("png/ours_load_image", BM_Png_Ours)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("png/libpng_simplified_premultiplied", BM_Png_LibpngSimplifiedPremultiplied)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("png/libpng_simplified", BM_Png_LibpngSimplified)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("tiff/ours_load_lazy", BM_Tiff_OursLoadLazy)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("tiff/all_pages_decoded", BM_Tiff_AllPagesDecoded)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("tiff/qt_reader_all_pages", BM_Tiff_QtReaderAllPages)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    if (!quick) {
        benchmark::RegisterBenchmark("huge/ours_load_screen_size", BM_Huge_OursScreenSize)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark("huge/turbo_dct_scaled", BM_Huge_TurboDctScaled)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark("huge/turbo_full_size", BM_Huge_TurboFullSize)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&gReporter);

    std::printf("\nratios (ours / peer):\n");
    ratio("jpeg 4000x3000: ours vs libjpeg-turbo fresh malloc", "jpeg/ours_load_image", "jpeg/turbo_fresh_malloc", "target < 1.00");
    ratio("jpeg 4000x3000: ours vs libjpeg-turbo touched buffer", "jpeg/ours_load_image", "jpeg/turbo_touched_buffer", "target <= 1.10");
    ratio("jpeg 4000x3000: ours vs Qt reader + premultiply", "jpeg/ours_load_image", "jpeg/qt_reader_premultiplied", "reference");
    ratio("png 4000x3000 RGBA: ours vs libpng simplified + premultiply", "png/ours_load_image", "png/libpng_simplified_premultiplied", "target <= 1.15");
    ratio("png 4000x3000 RGBA: ours vs libpng simplified, no premultiply", "png/ours_load_image", "png/libpng_simplified", "reference");
    ratio("tiff 60 pages: lazy load vs decoding all pages", "tiff/ours_load_lazy", "tiff/all_pages_decoded", "target <= 0.15");
    ratio("huge 12000x10000: ours at screen size vs DCT-scaled decode", "huge/ours_load_screen_size", "huge/turbo_dct_scaled", "target <= 1.10");
    ratio("huge 12000x10000: full-size decode vs ours at screen size", "huge/turbo_full_size", "huge/ours_load_screen_size", "target >= 1.7");
    pagingPeak();
    com::CoUninitialize();
    jpgW.reset();
    pngW.reset();
    tifW.reset();
    hugeW.reset();
    return 0;
}
