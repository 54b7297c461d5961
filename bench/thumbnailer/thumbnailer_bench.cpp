// imgkit-thumbnailer -s 256 against ImageMagick's convert -thumbnail 256x256 on the same files
// in the same run, each a whole process from start to exit (what a file manager waits for):
//
//   jpeg12mp   4000 x 3000 JPEG
//   huge       12000 x 10000 JPEG (ours decodes at screen size, the downscaled path)
//   tiff60     60 pages of 800 x 600 (ours reads the first page only; the peer is given
//              "file[0]" so that it too reads one page)
//
// The headline peer of a JPEG is convert with its size hint (-define jpeg:size=512x512, DCT
// scaling in its decoder), as a thumbnailer built on it runs it; the unhinted form (which
// decodes every pixel) follows for reference. Each pair alternates run by run through
// benchutil::compare. BENCH_ROUNDS sets the rounds. Needs ImageMagick (Debian imagemagick);
// the peer's rows are skipped without it.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <random>
#include <tiffio.h>
#include <vector>

namespace {

QString gDir;
QString gConvert;

QImage photo(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng() & 15);
            row[x] = qRgb((x * 255 / w + n) & 0xFF, (y * 255 / h + n) & 0xFF, ((x + y) / 16 + n) & 0xFF);
        }
    }
    return img;
}

bool writePages(const QString& path, int pages)
{
    TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!t)
        return false;
    const QImage page = photo(800, 600).convertToFormat(QImage::Format_RGB888);
    for (int p = 0; p < pages; ++p) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 800);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 600);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, p, pages);
        for (int y = 0; y < 600; ++y)
            TIFFWriteScanline(t, const_cast<uchar*>(page.constScanLine(y)), uint32_t(y), 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return true;
}

struct Case {
    const char* name;
    QString file;
    QString peerInput; // what the peer is given (a page selector for the TIFF)
    bool jpeg;
};
std::vector<Case> gCases;

// One whole process; false when it failed or wrote no thumbnail.
bool runOnce(const QString& program, const QStringList& args, const QString& out)
{
    QFile::remove(out);
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    const QImage thumb(out);
    return !thumb.isNull() && std::max(thumb.width(), thumb.height()) <= 256;
}

enum class Who { Ours, Peer, PeerHinted };

QStringList argsFor(Who who, const Case& c, const QString& out)
{
    switch (who) {
    case Who::Ours:
        return {QStringLiteral("-s"), QStringLiteral("256"), c.file, out};
    case Who::Peer:
        return {c.peerInput, QStringLiteral("-thumbnail"), QStringLiteral("256x256"), out};
    case Who::PeerHinted:
        return {QStringLiteral("-define"), QStringLiteral("jpeg:size=512x512"), c.peerInput,
                QStringLiteral("-thumbnail"), QStringLiteral("256x256"), out};
    }
    return {};
}

// One run of ours or the peer; a failed run ends the program (a figure without a thumbnail
// means nothing).
void run(Who who, const Case& c)
{
    const QString out = gDir + QStringLiteral("/thumb.png");
    if (!runOnce(who == Who::Ours ? QStringLiteral(IMGKIT_THUMBNAILER) : gConvert, argsFor(who, c, out), out)) {
        std::fprintf(stderr, "%s failed on %s\n", who == Who::Ours ? "imgkit-thumbnailer" : "convert", c.name);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    gDir = dir.path();
    // The real ImageMagick, not a stand-in earlier on PATH.
    for (const char* candidate : {"/usr/bin/convert-im6.q16", "/usr/bin/convert", "/usr/bin/magick"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable()) {
            gConvert = QString::fromLatin1(candidate);
            break;
        }
    }
    if (gConvert.isEmpty())
        std::fprintf(stderr, "ImageMagick's convert not found (apt-get install imagemagick): peer rows skipped\n");

    const QString jpg = gDir + QStringLiteral("/photo12mp.jpg");
    const QString huge = gDir + QStringLiteral("/huge.jpg");
    const QString tif = gDir + QStringLiteral("/pages60.tif");
    photo(4000, 3000).save(jpg, "JPEG", 90);
    photo(12000, 10000).save(huge, "JPEG", 85);
    if (!writePages(tif, 60)) {
        std::fprintf(stderr, "cannot write the TIFF\n");
        return 1;
    }
    gCases = {{"jpeg12mp", jpg, jpg, true}, {"huge", huge, huge, true}, {"tiff60", tif, tif + QStringLiteral("[0]"), false}};

    std::printf("whole process each call; medians [p10..p90]\n");
    for (const Case& c : gCases) {
        const int n = benchutil::rounds(std::string(c.name) == "huge" ? 5 : 9);
        const std::string name = c.name;
        if (gConvert.isEmpty()) {
            benchutil::compare((name + ": ours (no peer installed)").c_str(), n, [&] { run(Who::Ours, c); },
                               [] {}, "");
            continue;
        }
        if (c.jpeg) {
            benchutil::compare((name + ": ours vs convert -thumbnail, size hint").c_str(), n,
                               [&] { run(Who::Ours, c); }, [&] { run(Who::PeerHinted, c); }, "headline, target < 1");
            benchutil::compare((name + ": ours vs convert -thumbnail, no hint").c_str(), n, [&] { run(Who::Ours, c); },
                               [&] { run(Who::Peer, c); }, "reference (peer decodes every pixel)");
        } else {
            benchutil::compare((name + ": ours vs convert -thumbnail file[0]").c_str(), n, [&] { run(Who::Ours, c); },
                               [&] { run(Who::Peer, c); }, "headline, target < 1");
        }
    }
    return 0;
}
