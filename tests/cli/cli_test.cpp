// imgkit-cli as a program: metafiles decode as they do in the host (the command starts
// GDI+ as the host does), and damaged or cut-off files end with an error line and
// exit code 1, nothing written.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <sys/resource.h>
#include <zlib.h>

#include "tests/common/crafted_headers.h"
#include "tests/common/fresh_machine.h"
#include "tests/gdiplus/MetafileWriter.h"

namespace {

struct CliRun {
    int code = -1;
    QString out, err;
};

CliRun cli(const QStringList& args, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProgram(QStringLiteral(IMGKIT_BINARY_DIR "/tools/imgkit-cli/imgkit-cli"));
    p.setArguments(args);
    // In a sanitizer build Qt's own leaks at exit must not decide the command's exit code.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    p.setProcessEnvironment(env);
    p.start();
    CliRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString write(const std::string& dir, const char* name, const QByteArray& bytes)
{
    const std::string path = dir + "/" + name;
    testenv::writeFile(path, bytes.toStdString());
    return QString::fromStdString(path);
}

} // namespace

TEST(Cli, MetafilesDecodeLikeInTheHost)
{
    const std::string dir = testenv::makeTempDir("cli");
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
    } rows[] = {
        {"half.emf", mfw::halfRedEmf(), QSize(100, 50)},
        {"blue.wmf", mfw::blueWmf(), QSize(96, 48)},
    };
    for (const auto& r : rows) {
        const QString file = write(dir, r.name, r.bytes);
        const CliRun info = cli({QStringLiteral("info"), file});
        EXPECT_EQ(info.code, 0) << r.name << ": " << info.err.toStdString();
        EXPECT_TRUE(info.out.contains(QStringLiteral("size: %1x%2\n").arg(r.size.width()).arg(r.size.height())))
            << r.name << ": " << info.out.toStdString();

        const QString png = QString::fromStdString(dir) + QLatin1Char('/') + QLatin1String(r.name) + QStringLiteral(".png");
        const CliRun decode = cli({QStringLiteral("decode"), file, png});
        ASSERT_EQ(decode.code, 0) << r.name << ": " << decode.err.toStdString();
        const QImage picture(png);
        ASSERT_EQ(picture.size(), r.size) << r.name;
        EXPECT_NE(picture.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu) << r.name << ": the drawing is on the picture";
    }
}

TEST(Cli, CutOffAndDamagedFilesFailCleanly)
{
    const std::string dir = testenv::makeTempDir("cli");
    QImage source(40, 30, QImage::Format_RGB32);
    source.fill(Qt::darkGreen);
    const QString full = write(dir, "whole.png", QByteArray());
    ASSERT_TRUE(source.save(full, "png"));
    const QByteArray pngBytes = QByteArray::fromStdString(testenv::readFile(full.toStdString()));
    const QByteArray emf = mfw::halfRedEmf();
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"one-byte.png", pngBytes.left(1)},
        {"signature-only.png", pngBytes.left(17)},
        {"half.png", pngBytes.left(pngBytes.size() / 2)},
        {"header-cut.emf", emf.left(60)},
        {"empty.emf", QByteArray()},
        {"junk.wmf", QByteArray(300, '\x7f')},
    };
    for (const auto& r : rows) {
        const QString file = write(dir, r.name, r.bytes);
        for (const char* command : {"info", "frames"}) {
            const CliRun run = cli({QLatin1String(command), file});
            EXPECT_EQ(run.code, 1) << command << " " << r.name << ": " << run.err.toStdString();
            EXPECT_TRUE(run.out.isEmpty()) << command << " " << r.name;
        }
        const QString out = file + QStringLiteral(".png");
        const CliRun decode = cli({QStringLiteral("decode"), file, out});
        EXPECT_EQ(decode.code, 1) << r.name;
        // The command's own error is the only line.
        const QStringList lines = decode.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_TRUE(lines.size() == 1 && lines[0].startsWith(QStringLiteral("imgkit-cli: ")) &&
                    lines[0].contains(QStringLiteral(": cannot be decoded")))
            << r.name << ": " << decode.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << r.name;
    }
}

namespace {

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray c;
    const quint32 n = quint32(data.size());
    c.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    const QByteArray body = QByteArray(type) + data;
    c.append(body);
    const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    c.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return c;
}

// A PNG header claiming width x height RGB pixels, with a token of image data.
QByteArray claimedPng(quint32 width, quint32 height)
{
    QByteArray ihdr;
    for (quint32 v : {width, height})
        ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", QByteArray::fromHex("789c6300000001000100")) + pngChunk("IEND", QByteArray());
}

} // namespace

// decode says why a file failed, in words that tell the cases apart.
TEST(Cli, DecodeFailuresSayWhy)
{
    const std::string dir = testenv::makeTempDir("cli");
    QImage source(40, 30, QImage::Format_RGB32);
    source.fill(Qt::darkGreen);
    const QString full = write(dir, "whole.png", QByteArray());
    ASSERT_TRUE(source.save(full, "png"));
    const QByteArray pngBytes = QByteArray::fromStdString(testenv::readFile(full.toStdString()));
    QImage jpegSource(40, 30, QImage::Format_RGB32);
    jpegSource.fill(Qt::blue);
    const QString jpg = write(dir, "whole.jpg", QByteArray());
    ASSERT_TRUE(jpegSource.save(jpg, "jpeg"));
    const QByteArray jpegBytes = QByteArray::fromStdString(testenv::readFile(jpg.toStdString()));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } rows[] = {
        // What the library said last follows the reason.
        {"half.png", pngBytes.left(pngBytes.size() / 2), "truncated PNG: libpng: truncated"},
        {"signature-cut.png", pngBytes.left(5), "truncated PNG"},
        {"huge.png", claimedPng(40000, 40000), "picture larger than the pixel limit (40000x40000)"},
        // A logical screen of 20000 x 20000 around a one-pixel frame.
        {"huge.gif", QByteArray("GIF89a\x20\x4E\x20\x4E\0\0\0\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0\x3B", 29),
         "picture larger than the pixel limit (20000x20000)"},
        {"notes.jpg", QByteArray("just some text, not a picture\n"), "not a JPEG"},
        {"half.jpg", jpegBytes.left(jpegBytes.size() / 2),
         "truncated JPEG: libjpeg: Invalid JPEG file structure: missing SOS marker"},
        {"notes.xyz", QByteArray("just some text\n"), "unrecognised format"},
        {"empty.png", QByteArray(), "truncated PNG (empty file)"},
    };
    for (const auto& r : rows) {
        const QString file = write(dir, r.name, r.bytes);
        const QString out = file + QStringLiteral(".out.png");
        const CliRun decode = cli({QStringLiteral("decode"), file, out});
        EXPECT_EQ(decode.code, 1) << r.name;
        const QStringList lines = decode.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << r.name;
        EXPECT_EQ(lines.last().toStdString(),
                  QStringLiteral("imgkit-cli: %1: cannot be decoded: %2").arg(file, QLatin1String(r.reason)).toStdString())
            << r.name;
        EXPECT_FALSE(QFile::exists(out)) << r.name;
    }
}

// Broken files of every library's kind: stderr holds the command's one error line, which
// names what the library said, and nothing that libpng, libtiff, libjpeg, LibRaw or Qt
// printed themselves; --verbose lets Qt's own messages through.
TEST(Cli, BrokenFilesGiveExactlyOneErrorLine)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const struct {
        const char* file;
        const char* reason; // part of the error line, or null
    } rows[] = {
        {"png/pngsuite/xc1n0g08.png", "libpng: "},
        {"png/pngsuite/xd0n2c08.png", "libpng: "},
        {"png/pngsuite/xcsn0g01.png", "libpng: IDAT: CRC error"},
        {"png/pngsuite/xhdn0g08.png", "libpng: IHDR: CRC error"},
        {"png/pngsuite/xdtn0g01.png", "libpng: "},
        {"tiff/libtiff/testfax3_bug54_1dnoEOL.tif", "libtiff"},
        {"bmp/bmpsuite-b/shortfile.bmp", nullptr},
        {"misc/xpm/libgd/bug00185_damaged.xpm", nullptr},
        {"misc/xpm/symbolic.xpm", nullptr},
        {"raw/exiv2/exiv2-canon-powershot-s40.crw", nullptr},
    };
    const QString dir = QString::fromStdString(testenv::makeTempDir("cli-broken"));
    // Without a runtime directory Qt complains at start-up; that must not show either.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    for (const auto& r : rows) {
        const QString file = QString::fromStdString(testenv::corpusDir()) + QLatin1Char('/') + QLatin1String(r.file);
        const CliRun run = cli({QStringLiteral("decode"), file, dir + QStringLiteral("/out.png")}, env);
        EXPECT_EQ(run.code, 1) << r.file;
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << r.file << ":\n" << run.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("imgkit-cli: ") + file + QStringLiteral(": cannot be decoded")))
            << lines[0].toStdString();
        if (r.reason) {
            EXPECT_TRUE(lines[0].contains(QLatin1String(r.reason))) << lines[0].toStdString();
        }
    }
    const QString xpm = QString::fromStdString(testenv::corpusDir()) + QStringLiteral("/misc/xpm/symbolic.xpm");
    const CliRun loud = cli({QStringLiteral("--verbose"), QStringLiteral("decode"), xpm, dir + QStringLiteral("/out.png")}, env);
    EXPECT_EQ(loud.code, 1);
    EXPECT_GT(loud.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1) << loud.err.toStdString();
}

// A JPEG that ends early is written as libjpeg shows it; the command exits 0 and says in one
// line on stderr that the file is incomplete.
TEST(Cli, JpegEndingEarlyIsWrittenAndSaidIncomplete)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString file = QString::fromStdString(testenv::corpusDir()) + QStringLiteral("/exif/pillow/truncated_jpeg.jpg");
    const QString out = QString::fromStdString(testenv::makeTempDir("cli-incomplete")) + QStringLiteral("/out.png");
    const CliRun run = cli({QStringLiteral("decode"), file, out});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err.toStdString(),
              QStringLiteral("imgkit-cli: %1: incomplete: the file ends early; what it holds is shown\n").arg(file).toStdString());
    QImage written;
    EXPECT_TRUE(written.load(out, "png"));
    EXPECT_FALSE(written.isNull());
}

using testenv::pcxHeader;
using testenv::tgaHeader;

// TGA, PCX and Sun raster readers cannot tell their size before they allocate: a small file
// whose header claims a huge picture is refused from the header, and the command never
// grows anywhere near the picture's size (the peak is measured in bench/).
TEST(Cli, HugeClaimsOfSizelessReadersAreRefusedFromTheHeader)
{
    const std::string dir = testenv::makeTempDir("cli");
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    QList<Row> rows = {
        {"claim-65535.tga", tgaHeader(2, 65535, 65535) + QByteArray(2, '\0')},
        {"rle-40000.tga", tgaHeader(10, 40000, 40000) + QByteArray(40000, '\xff')},
        {"rle-10000-within-limit.tga", tgaHeader(10, 10000, 10000) + QByteArray(500, '\xff')},
        {"claim-65535.pcx", pcxHeader(65535, 65535) + QByteArray(20, '\xc1')},
    };
    {
        QByteArray ras = QByteArray::fromStdString(testenv::readFile(testenv::corpusDir() + "/misc/ras/hopper.ras"));
        ASSERT_GT(ras.size(), 32);
        for (int at : {4, 8}) // width and height, big-endian: 60000
            ras.replace(at, 4, QByteArray("\x00\x00\xea\x60", 4));
        rows.push_back({"claim-60000.ras", ras});
    }
    for (const Row& r : rows) {
        const CliRun run = cli({QStringLiteral("info"), write(dir, r.name, r.bytes)});
        EXPECT_EQ(run.code, 1) << r.name;
        EXPECT_TRUE(run.err.contains(QStringLiteral("claims"))) << r.name << ": " << run.err.toStdString();
    }
    // Every child so far: far below what any of those pictures would take (4 GiB and more).
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "peak of the largest command, KiB";
}

// WebP and PNG photographs with an EXIF orientation: info reports it (and the picture is
// turned by it, as the orientation tests show).
TEST(Cli, InfoShowsTheOrientationOfWebpAndPngPhotos)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const struct {
        const char* file;
        int orientation;
    } rows[] = {{"webp/pillow/hopper_orientation_3.webp", 3}, {"webp/pillow/hopper_orientation_6.webp", 6},
                {"png/pngsuite/exif2c08.png", 1}};
    for (const auto& r : rows) {
        const CliRun run = cli({QStringLiteral("info"), QString::fromStdString(testenv::corpusDir() + "/" + r.file)});
        EXPECT_EQ(run.code, 0) << r.file;
        EXPECT_TRUE(run.out.contains(QStringLiteral("\norientation: %1\n").arg(r.orientation))) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("exif.orientation: %1\n").arg(r.orientation))) << run.out.toStdString();
    }
}
