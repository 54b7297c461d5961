// Decoders of the imaging layer against peers: the PNG suite and JPEG/TIFF corpus files
// against Qt's readers, the BMP suite against its reference pictures, malformed files of
// every format failing cleanly, and the scaled JPEG decode.
#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QBuffer>
#include <QTemporaryDir>
#include <cstring>
#include <vector>
#include <QTransform>

#include "tests/common/fresh_machine.h"
#include "tests/wic/wic_test_util.h"

using namespace wic;

namespace {

// The argument is appended as text after a slash, so it must be relative to the corpus root and
// must not start with a slash itself.
QString corpus(const QString& rel)
{
    return QString::fromStdString(testenv::corpusDir()) + "/" + rel;
}

// A failed read comes back as a null image, not as an error, so callers that compare against it
// assert that it is not null first.
QImage qtRead(const QString& path)
{
    QImageReader r(path);
    return r.read();
}

} // namespace

TEST(WicDecode, PngSuiteMatchesQt)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    const QStringList files = QDir(corpus("png/pngsuite")).entryList({"*.png"}, QDir::Files);
    // A missing or empty directory gives an empty list, and the loop below would then pass without
    // checking anything.
    ASSERT_GT(files.size(), 100);
    int compared = 0;
    for (const QString& name : files) {
        const QString path = corpus("png/pngsuite/" + name);
        com::HRESULT hr;
        QImage ours = wictest::decodeFile(path, &hr);
        if (name.startsWith('x')) { // the suite's corrupt files
            EXPECT_TRUE(ours.isNull()) << name.toStdString();
            continue;
        }
        ASSERT_FALSE(ours.isNull()) << name.toStdString() << " " << statusText(hr);
        QImage peer = qtRead(path);
        ASSERT_FALSE(peer.isNull()) << name.toStdString();
        // These two files leave the loop before the counter, so they do not add to the compared
        // total.
        if (name == "tbbn2c16.png" || name == "tbgn2c16.png") {
            // 16-bit RGB with a tRNS colour: Qt 5.15's reader shifts these rows, so check
            // against the stored samples instead: 453 pixels are exactly the tRNS white.
            QImage o = ours.convertToFormat(QImage::Format_ARGB32);
            // Each comparison adds 0 or 1, so this counts the pixels with alpha 0. A count above
            // 453 would mean the colour key also matched near-white samples; a lower one, that it
            // missed some.
            int transparent = 0;
            for (int y = 0; y < o.height(); ++y)
                for (int x = 0; x < o.width(); ++x)
                    transparent += qAlpha(o.pixel(x, y)) == 0;
            EXPECT_EQ(transparent, 453) << name.toStdString();
            // Opaque greys (0xE3 is 227, 0xE8 is 232) close to the key colour: they must keep
            // alpha 255 and their own value, which a shifted row would not give.
            EXPECT_EQ(o.pixel(14, 2), 0xFFE3E3E3u) << name.toStdString();
            EXPECT_EQ(o.pixel(11, 3), 0xFFE8E8E8u) << name.toStdString();
            continue;
        }
        // 16-bit samples: libpng truncates to 8 bits where Qt rounds.
        EXPECT_LE(wictest::maxDiff(ours, peer), 2) << name.toStdString();
        ++compared;
    }
    // Guards against the skips above swallowing the suite: the corrupt files and the two tRNS
    // files are not counted.
    EXPECT_GT(compared, 140);
}

TEST(WicDecode, BmpSuiteMatchesReferences)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    // Each row pairs a BMP with its reference picture. Several files share one reference because
    // they store the same picture in different layouts; a null reference selects Qt's reader as
    // the peer.
    struct Row {
        const char* bmp;
        const char* ref;
    } rows[] = {
        {"g/pal1.bmp", "pal1.png"}, {"g/pal1wb.bmp", "pal1.png"}, {"g/pal1bg.bmp", "pal1bg.png"},
        {"g/pal4.bmp", "pal4.png"}, {"g/pal4rle.bmp", "pal4.png"}, {"g/pal8.bmp", "pal8.png"},
        {"g/pal8-0.bmp", "pal8.png"}, {"g/pal8rle.bmp", "pal8.png"}, {"g/pal8topdown.bmp", "pal8.png"},
        {"g/pal8os2.bmp", "pal8.png"}, {"g/pal8v4.bmp", "pal8.png"}, {"g/pal8v5.bmp", "pal8.png"},
        {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png"}, {"g/pal8w124.bmp", "pal8w124.png"},
        {"g/pal8w125.bmp", "pal8w125.png"}, {"g/pal8w126.bmp", "pal8w126.png"},
        {"g/rgb16-565.bmp", "rgb16-565.png"}, {"g/rgb16-565pal.bmp", "rgb16-565.png"}, {"g/rgb16.bmp", "rgb16.png"},
        {"g/rgb24.bmp", "rgb24.png"}, {"g/rgb24pal.bmp", "rgb24.png"}, {"g/rgb32.bmp", "rgb24.png"},
        {"g/rgb32bf.bmp", "rgb24.png"}, {"q/pal8os2v2.bmp", "pal8.png"}, {"q/pal8os2v2-16.bmp", "pal8.png"},
        {"q/pal8offs.bmp", "pal8.png"}, {"q/rgb32fakealpha.bmp", "rgb24.png"}, {"q/rgb32h52.bmp", "rgb24.png"},
        {"q/rgb32bf-xbgr.bmp", "rgb24.png"}, {"q/rgb24largepal.bmp", "rgb24.png"}, {"b/badpalettesize.bmp", "pal8.png"},
        {"q/rgb32-111110.bmp", "rgb24.png"}, {"q/rgba32.bmp", nullptr},
    };
    for (const Row& r : rows) {
        // The prefix ends in a hyphen, so the letter that starts the row's name completes the
        // directory: "g/pal1.bmp" becomes bmp/bmpsuite-g/pal1.bmp.
        const QString path = corpus(QString("bmp/bmpsuite-") + r.bmp);
        com::HRESULT hr;
        QImage ours = wictest::decodeFile(path, &hr);
        ASSERT_FALSE(ours.isNull()) << r.bmp << " " << statusText(hr);
        // Without a reference picture the Qt reader is the peer (it scales bit fields less exactly).
        QImage peer = r.ref ? QImage(corpus(QString("bmp/bmpsuite-ref/") + r.ref)) : qtRead(path);
        ASSERT_FALSE(peer.isNull()) << r.bmp;
        EXPECT_LE(wictest::maxDiff(ours, peer), r.ref ? 1 : 10) << r.bmp;
    }
}

TEST(WicDecode, MalformedBmpFilesFailOrDecodeCleanly)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    // Must be refused: impossible headers, a truncated file, a claimed 3000000 x 2000000
    // picture (refused before any allocation: its rows are not in the file).
    for (const char* name : {"badbitcount", "badplanes", "badwidth", "badheadersize", "reallybig", "shortfile",
                             "rletopdown"}) {
        com::HRESULT hr;
        // Both halves are needed: no picture, and a failing code to go with it. A null image with
        // a success code would leave a caller thinking the file had been read.
        EXPECT_TRUE(wictest::decodeFile(corpus(QString("bmp/bmpsuite-b/") + name + ".bmp"), &hr).isNull()) << name;
        EXPECT_TRUE(com::failed(hr)) << name;
    }
    // Damaged but readable: decodes at its size (a 2-bit palette is read too, which Qt's
    // reader does not).
    EXPECT_EQ(wictest::decodeFile(corpus("bmp/bmpsuite-q/pal2.bmp")).size(), QSize(127, 64));
    for (const char* name : {"badbitssize", "baddens1", "baddens2", "badfilesize", "badrle", "pal8badindex"}) {
        // Only the size is checked here, since the damage leaves no agreed pixels to compare with.
        QImage img = wictest::decodeFile(corpus(QString("bmp/bmpsuite-b/") + name + ".bmp"));
        EXPECT_EQ(img.size(), QSize(127, 64)) << name;
    }
}

TEST(WicDecode, JpegAndTiffMatchQt)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    wictest::ComScope com;
    // The tolerance goes straight to the comparison below; 0 demands identical pixels.
    struct Row {
        const char* file;
        int tolerance;
    } rows[] = {
        {"exif/pillow/pil_sample_cmyk.jpg", 1}, // Adobe CMYK
        {"tiff/libtiff/rgb-3c-8b.tiff", 0},
        {"tiff/libtiff/palette-1c-8b.tiff", 0},
        {"tiff/libtiff/minisblack-1c-8b.tiff", 0},
        {"tiff/libtiff/miniswhite-1c-1b.tiff", 0},
        {"tiff/pillow/hopper_lzw.tif", 0},
        {"tiff/commons-imaging/TransparencyTestStripAssociated.tif", 1},
    };
    for (const Row& r : rows) {
        com::HRESULT hr;
        QImage ours = wictest::decodeFile(corpus(r.file), &hr);
        ASSERT_FALSE(ours.isNull()) << r.file << " " << statusText(hr);
        QImage peer = qtRead(corpus(r.file));
        ASSERT_FALSE(peer.isNull()) << r.file;
        EXPECT_LE(wictest::maxDiff(ours, peer), r.tolerance) << r.file;
    }
    // The TIFF Orientation tag is metadata here: rows come in stored order, where Qt's
    // reader turns the page (orientation 6: turned by +90 degrees).
    {
        QImage ours = wictest::decodeFile(corpus("tiff/pillow/g4_orientation_6.tif"));
        QImage shown = qtRead(corpus("tiff/pillow/g4_orientation_6.tif"));
        // The stored page is 88 wide and 590 high. Had the orientation been applied, the size
        // would be 590 x 88, so this line alone tells the two apart before the pixels are
        // compared.
        ASSERT_EQ(ours.size(), QSize(88, 590));
        QTransform back;
        back.rotate(-90);
        EXPECT_EQ(wictest::maxDiff(ours, shown.transformed(back)), 0);
    }
    // Baseline JPEG: same library as Qt's reader, same pixels.
    QTemporaryDir dir;
    // Neither side is a multiple of the 8-pixel JPEG block (97 = 12 * 8 + 1, 61 = 7 * 8 + 5), so
    // the partly filled blocks at the right and bottom edges are tested too.
    QImage src(97, 61, QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixel(x, y, qRgb(x * 2, y * 4, (x * y) & 0xFF));
    const QString jpg = dir.path() + "/a.jpg";
    ASSERT_TRUE(src.save(jpg, "JPEG", 90));
    // Both readers decode the same saved file, so the loss from compression is on both sides and
    // does not count as a difference.
    EXPECT_LE(wictest::maxDiff(wictest::decodeFile(jpg), qtRead(jpg)), 1);
    QImage grey = src.convertToFormat(QImage::Format_Grayscale8);
    // Overwrites the colour file under the same name, so this has to come after the colour
    // comparison.
    ASSERT_TRUE(grey.save(jpg, "JPEG", 90));
    EXPECT_LE(wictest::maxDiff(wictest::decodeFile(jpg), qtRead(jpg)), 1);
}

TEST(WicDecode, TiffPagesAreFramesDecodedWhenAsked)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    const QString path = dir.path() + "/pages.tif";
    // As the checks below show, an entry is width, height and grey value; the flag on the third
    // leaves its pixel data out.
    ASSERT_TRUE(wictest::writeBytes(path, wictest::greyTiff({{8, 4, 10}, {3, 5, 20}, {6, 6, 30, true}})));
    com::ComPtr<ImagingFactory> f;
    ASSERT_EQ(createImagingFactory(f), com::S_OK);
    com::ComPtr<BitmapDecoder> dec;
    // The UTF-16 pointer belongs to the QString, so the path must stay alive and unchanged during
    // the call.
    ASSERT_EQ(f->CreateDecoderFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), nullptr, GENERIC_READ,
                                           WICDecodeMetadataCacheOnDemand, dec.put()),
              com::S_OK);
    uint32_t count = 0;
    ASSERT_EQ(dec->GetFrameCount(&count), com::S_OK);
    EXPECT_EQ(count, 3u);
    // Sizes come from the directories; the third page's data is missing, which shows only
    // when its pixels are asked for.
    com::HRESULT hr;
    // Frame numbers start at 0. Page 1 is read before page 0, so neither may depend on the pages
    // being decoded in order. The pixels looked at are the last of each page: (2, 4) of 3 x 5 and
    // (7, 3) of 8 x 4.
    QImage p1 = wictest::decodeFile(path, &hr, 1);
    ASSERT_EQ(p1.size(), QSize(3, 5));
    EXPECT_EQ(p1.pixel(2, 4), qRgb(20, 20, 20));
    EXPECT_EQ(wictest::decodeFile(path, &hr, 0).pixel(7, 3), qRgb(10, 10, 10));
    com::ComPtr<FrameDecode> third;
    // Fetching the frame and its size must succeed although decoding the same page fails below.
    ASSERT_EQ(dec->GetFrame(2, third.put()), com::S_OK);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(third->GetSize(&w, &h), com::S_OK);
    EXPECT_EQ(w, 6u);
    EXPECT_TRUE(wictest::decodeFile(path, &hr, 2).isNull());
    EXPECT_TRUE(com::failed(hr));
}

// A JPEG whose scan data ends early decodes, and CopyPixels says it is incomplete.
TEST(WicDecode, JpegEndingEarlyDecodesAsIncomplete)
{
    wictest::ComScope com;
    QImage src(64, 48, QImage::Format_RGB32);
    src.fill(qRgb(10, 200, 30));
    QByteArray all;
    {
        QBuffer b(&all);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(src.save(&b, "JPEG"));
    }
    // The uncut file is the control: it must give plain S_OK, so the incomplete status can only
    // come from the cut. Removing 20 bytes takes the two-byte end marker and the 18 bytes before
    // it.
    for (const int cut : {0, 20}) {
        // Declared before the stream and decoder, so it is destroyed after them and the memory
        // handed to the stream stays valid for the whole pass.
        const QByteArray bytes = all.left(all.size() - cut);
        com::ComPtr<ImagingFactory> f;
        ASSERT_EQ(createImagingFactory(f), com::S_OK);
        com::ComPtr<Stream> stream;
        ASSERT_EQ(f->CreateStream(stream.put()), com::S_OK);
        ASSERT_EQ(stream->InitializeFromMemory(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.constData())),
                                               uint32_t(bytes.size())), com::S_OK);
        com::ComPtr<BitmapDecoder> dec;
        ASSERT_EQ(f->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, dec.put()), com::S_OK);
        com::ComPtr<FrameDecode> frame;
        ASSERT_EQ(dec->GetFrame(0, frame.put()), com::S_OK);
        com::ComPtr<FormatConverter> conv;
        ASSERT_EQ(f->CreateFormatConverter(conv.put()), com::S_OK);
        // The pixels are read through the converter, not the frame, so the incomplete status has
        // to travel through the conversion to reach the caller.
        ASSERT_EQ(conv->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom), com::S_OK);
        std::vector<uint8_t> pixels(64 * 48 * 4);
        // The null rectangle asks for the whole picture: 48 rows of 64 * 4 = 256 bytes, 12288 in
        // total.
        EXPECT_EQ(conv->CopyPixels(nullptr, 64 * 4, uint32_t(pixels.size()), pixels.data()),
                  cut ? WINCODEC_S_INCOMPLETE : com::S_OK) << cut;
    }
}

TEST(WicDecode, JpegScaledWhileDecoding)
{
    wictest::ComScope com;
    QTemporaryDir dir;
    // 803 does not divide by 8, which shows how scaled sizes round: 803 / 8 = 100.4 becomes 101,
    // while 600 / 8 is exactly 75.
    QImage src(803, 600, QImage::Format_RGB32);
    src.fill(qRgb(200, 40, 90));
    const QString path = dir.path() + "/big.jpg";
    ASSERT_TRUE(src.save(path, "JPEG", 95));
    com::ComPtr<ImagingFactory> f;
    ASSERT_EQ(createImagingFactory(f), com::S_OK);
    com::ComPtr<BitmapDecoder> dec;
    ASSERT_EQ(f->CreateDecoderFromFilename(reinterpret_cast<const char16_t*>(path.utf16()), nullptr, GENERIC_READ,
                                           WICDecodeMetadataCacheOnDemand, dec.put()),
              com::S_OK);
    com::ComPtr<FrameDecode> frame;
    ASSERT_EQ(dec->GetFrame(0, frame.put()), com::S_OK);
    // Size asked for, then size expected: the smallest of the scales 1/8, 1/4, 1/2 and 1 that
    // covers the request. 101 x 76 is one row more than 1/8 gives, so it moves up to 1/4, 201 x
    // 150; 1 x 1 stops at 1/8, the smallest scale.
    struct Row {
        uint32_t w, h, ew, eh;
    } rows[] = {{100, 75, 101, 75}, {101, 76, 201, 150}, {400, 300, 402, 300}, {803, 600, 803, 600}, {1, 1, 101, 75}};
    for (const Row& r : rows) {
        // The call overwrites its arguments with the answer, so it gets copies and the row keeps
        // its request for the failure message.
        uint32_t w = r.w, h = r.h;
        ASSERT_EQ(frame->GetClosestSize(&w, &h), com::S_OK);
        EXPECT_EQ(w, r.ew) << r.w;
        EXPECT_EQ(h, r.eh) << r.w;
    }
    QImage small(101, 75, QImage::Format_ARGB32_Premultiplied);
    // 101 x 75 is the 1/8 size found above.
    ASSERT_EQ(frame->CopyScaledPixels(101, 75, GUID_WICPixelFormat32bppPBGRA, uint32_t(small.bytesPerLine()),
                                      uint32_t(small.sizeInBytes()), small.bits()),
              com::S_OK);
    // The source is one flat colour, so scaling cannot change it and the margin of 3 only has to
    // cover JPEG loss.
    const QColor c = small.pixelColor(50, 40);
    EXPECT_NEAR(c.red(), 200, 3);
    EXPECT_NEAR(c.green(), 40, 3);
    // The stride (100 * 4) and buffer size fit the request, so the width is the only reason to
    // refuse: 100 x 75 is not a size the decoder scales to, and it must not be resampled or
    // rounded silently.
    EXPECT_EQ(frame->CopyScaledPixels(100, 75, GUID_WICPixelFormat32bppPBGRA, 400, 400 * 75, small.bits()),
              com::E_INVALIDARG);
}
