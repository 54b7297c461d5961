// Every file of the shared corpus decodes through the codec interface to the size a peer
// (ImageMagick's identify, in expected/images.tsv) reads, and to the pixels of the reference
// pictures that some suites ship. Files that no backend or installed Qt image plugin can read
// are listed in the test output, not hidden. The same runner checks libimgkit.so in
// tests/host; here the wrapper also tells the orientation it applied.
#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <iostream>

#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "codec/KPhotoImage.h"
#include "tests/common/corpus_runner.h"
#include "tests/common/fresh_machine.h"

namespace {

corpus::Decoded decodeThroughTheCodec(const QString& path)
{
    corpus::Decoded d;
    ImgkitInterface* codec = CreatePhotoCodec();
    if (!codec->load(reinterpret_cast<const char16_t*>(path.utf16()))) {
        ADD_FAILURE() << "load refused an existing file: " << path.toStdString();
    } else {
        d.image = codec->image();
        d.orientation = static_cast<KPhotoImage*>(codec)->wrapper()->orientation;
    }
    ReleasePhotoCodec(codec);
    return d;
}

// Files the peer reads and we do not, each with the reason. A file that starts to decode, or a
// new one that stops, changes this list on purpose.
const struct {
    const char* file;
    const char* why;
} kUnreadable[] = {
    {"bmp/bmpsuite-b/badheadersize.bmp", "a header size no reader of ours or Qt's accepts"},
    {"gif/pillow/issue_2811.gif", "the GIF backend refuses it; not examined here"},
    {"heic/exiv2/2021-02-13-1929.heic", "HEIC needs the codec add-on, absent here"},
    {"heic/exiv2/Stonehenge.heic", "HEIC needs the codec add-on, absent here"},
    {"heic/ianare/IMG_5195.heic", "HEIC needs the codec add-on, absent here"},
    {"heic/ianare/samplefilehub.heif", "HEIC needs the codec add-on, absent here"},
    {"heic/libheif/example.heic", "HEIC needs the codec add-on, absent here"},
    {"heic/libheif/rainbow-451x461.heic", "HEIC needs the codec add-on, absent here"},
    {"heic/libheif/with-alpha-512x512.heic", "HEIC needs the codec add-on, absent here"},
    {"misc/pcx/01r_00.pcx", "its header gives 12 bytes a line for 88 pixels of 8 bits (the peer reads past the end)"},
    {"misc/xpm/symbolic.xpm", "a symbolic colour name Qt's XPM reader does not know"},
    {"tiff/libtiff/testfax3_bug54_1dnoEOL.tif", "fax data libtiff itself cannot decode"},
};

} // namespace

TEST(Corpus, RasterFilesDecodeToThePeersSizeAndReferencePixels)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    ASSERT_GT(corpus::readImages().size(), 500);
    const corpus::Report r = corpus::run(QStringLiteral("raster"), decodeThroughTheCodec);
    r.print(std::cout, "corpus");
    EXPECT_TRUE(r.mismatches.isEmpty());
    EXPECT_GT(r.matched, r.checked * 8 / 10) << "most of the corpus must decode";
    QStringList expected;
    for (const auto& u : kUnreadable)
        expected << QLatin1String(u.file);
    QStringList got = r.unreadable;
    got.sort();
    expected.sort();
    EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_GT(r.pixelsChecked, 0);
    EXPECT_TRUE(r.pixelMismatches.isEmpty());
}

namespace {

// The digests of every raster file of the corpus, decoded in a fresh process whose heap
// hands out memory filled with `perturb` (glibc's MALLOC_PERTURB_).
QMap<QString, QString> digestsUnder(int perturb, const QStringList& files)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QString::number(perturb));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORPUS_DIGEST), QStringList());
    p.write(files.join(QLatin1Char('\n')).toUtf8() + "\n");
    p.closeWriteChannel();
    QMap<QString, QString> out;
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            out.insert(line.left(tab), line.mid(tab + 1));
    }
    return out;
}

} // namespace

// A picture never carries bytes that no reader wrote: two decodes of the whole corpus, in
// processes whose fresh heap memory holds different garbage, give the same pixels. (A BMP
// that ends before its last row once came out with whatever the heap held in its missing rows.)
TEST(Corpus, PicturesHoldNoUninitialisedBytes)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    QStringList files;
    for (const corpus::Row& r : corpus::readImages())
        if (r.kind == QLatin1String("raster"))
            files << corpus::absolutePath(r.file);
    ASSERT_GT(files.size(), 500);
    const QMap<QString, QString> a = digestsUnder(0x55, files);
    const QMap<QString, QString> b = digestsUnder(0xAA, files);
    ASSERT_EQ(a.size(), files.size());
    ASSERT_EQ(b.size(), files.size());
    QStringList differ;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it)
        if (b.value(it.key()) != it.value())
            differ << it.key();
    EXPECT_TRUE(differ.isEmpty()) << "pixels differ between two decodes: " << differ.join(QStringLiteral(", ")).toStdString();
}
