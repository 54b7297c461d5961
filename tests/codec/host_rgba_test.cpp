// copyRgba, the host's own RGBA buffer: the pixels equal image() converted by Qt to
// Format_RGBA8888 for every backend, whether the file was loaded for its facts (a JPEG then
// goes from its decoder into the buffer, nothing kept) or decoded; the buffer's size, stride
// and length are checked before a byte is written; a decode's failure is the load's.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/ImageWrapper.h"
#include "codec/ImgkitHostInterface.h"
#include "codec/gdiplus_startup.h"
#include "tests/codec/codec_test_util.h"
#include "tests/common/jpeg_encode.h"

using namespace codectest;

namespace {

struct HostDeleter {
    void operator()(ImgkitHostInterface* c) const { ReleasePhotoCodec(c); }
};
using Host = std::unique_ptr<ImgkitHostInterface, HostDeleter>;

const char16_t* utf16(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

QString writeBytes(const QString& dir, const QString& name, const void* data, size_t size)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(static_cast<const char*>(data), qint64(size));
    return path;
}

// A w x h JPEG of noise over gradients (so every band's data differs), as settings say.
QString noiseJpeg(const QString& dir, const QString& name, int w, int h, const testenv::JpegSettings& s)
{
    QRandomGenerator rng(uint(w * 31 + h));
    const bool grey = s.space == JCS_GRAYSCALE;
    const std::vector<uint8_t> bytes = testenv::encodeJpegRows(w, h, s, [&](int y, uint8_t* row) {
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(40));
            if (grey) {
                row[x] = uint8_t((x + y + n) & 0xFF);
            } else {
                row[3 * x] = uint8_t((x + n) & 0xFF);
                row[3 * x + 1] = uint8_t((y + n) & 0xFF);
                row[3 * x + 2] = uint8_t((x ^ y) & 0xFF);
            }
        }
    });
    return writeBytes(dir, name, bytes.data(), bytes.size());
}

// What copyRgba must write: image() of a decoding load, through Qt's own conversion.
QImage expectedRgba(const QString& path)
{
    Host full(CreatePhotoCodecHost(3));
    if (!full->load(utf16(path)))
        return QImage();
    return full->image().convertToFormat(QImage::Format_RGBA8888);
}

// Frame 0 through copyRgba into rows with `pad` bytes of padding, which must stay untouched.
struct Copied {
    int rc = -1;
    QSize actual;
    QImage picture; // RGBA8888 over the rows
    bool paddingKept = true;
};

Copied copyInto(ImgkitHostInterface* c, const QSize& size, int pad)
{
    Copied out;
    const qint64 stride = qint64(size.width()) * 4 + pad;
    std::vector<uint8_t> rows(size_t(stride * size.height()), 0xA5);
    out.rc = c->copyRgba(rows.data(), size.width(), size.height(), stride, qint64(rows.size()), &out.actual);
    for (int y = 0; y < size.height() && pad > 0; ++y)
        for (int i = 0; i < pad; ++i)
            out.paddingKept = out.paddingKept && rows[size_t(y * stride + size.width() * 4 + i)] == 0xA5;
    out.picture = QImage(rows.data(), size.width(), size.height(), int(stride), QImage::Format_RGBA8888).copy();
    return out;
}

class HostRgba : public ::testing::Test {
protected:
    // Metafiles are drawn through GDI+.
    static void SetUpTestSuite()
    {
        const GdiplusStartupInput input{1, nullptr, 0, 0};
        GdiplusStartup(&token_, &input, nullptr);
    }
    static void TearDownTestSuite() { GdiplusShutdown(token_); }
    static uintptr_t token_;
};
uintptr_t HostRgba::token_ = 0;

} // namespace

// Every backend and every JPEG decode path: one decode (small, grey, CMYK), the band decoders
// of big pictures with and without restart markers, each EXIF orientation (turned ones go
// through the decoded picture), PNG with alpha (unpremultiplied as Qt does), GIF, metafiles
// and SVG. Facts-only JPEGs shown as stored must come from the decoder straight into the
// buffer, leaving no backend behind.
TEST_F(HostRgba, PixelsEqualImageConvertedForEveryPath)
{
    const QString dir = tempDir("rgba");
    testenv::JpegSettings restart;
    restart.restartRows = 1;
    testenv::JpegSettings grey;
    grey.space = JCS_GRAYSCALE;
    testenv::JpegSettings plain;
    struct Row {
        QString path;
        bool direct; // decoded straight into the buffer after loadFacts
    };
    std::vector<Row> rows = {
        {noiseJpeg(dir, QStringLiteral("bands.jpg"), 1600, 900, restart), true},
        {noiseJpeg(dir, QStringLiteral("scan.jpg"), 1500, 1000, plain), true},
        {noiseJpeg(dir, QStringLiteral("grey-scan.jpg"), 1400, 800, grey), true},
        {noiseJpeg(dir, QStringLiteral("small.jpg"), 37, 23, plain), true},
        {corpus("exif/pillow/hopper_gray.jpg"), true},
        {corpus("exif/pillow/pil_sample_cmyk.jpg"), true},
        {corpus("png/pngsuite/basn6a08.png"), false},
        {corpus("png/pngsuite/basi3p02.png"), false},
        {corpus("gif/pillow/dispose_bgnd.gif"), false},
        {corpus("metafile/pillow/drawing.emf"), false},
        {corpus("metafile/libwmf/Eg.wmf"), false},
        {corpus("svg/resvg/image.svg"), false},
    };
    for (int o = 1; o <= 8; ++o) // orientation 1, 2 (a mirror, not applied) stay as stored
        rows.push_back({corpus(QStringLiteral("orientation/recurser/Landscape_%1.jpg").arg(o).toUtf8().constData()),
                        o == 1 || o == 2});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        ASSERT_TRUE(QFile::exists(r.path));
        const QImage expected = expectedRgba(r.path);
        ASSERT_FALSE(expected.isNull());

        Host facts(CreatePhotoCodecHost(4));
        ASSERT_TRUE(facts->loadFacts(utf16(r.path)));
        const Copied a = copyInto(facts.get(), expected.size(), 12);
        ASSERT_EQ(a.rc, 0) << facts->failureReason().toStdString();
        EXPECT_EQ(a.actual, expected.size());
        EXPECT_TRUE(a.paddingKept);
        EXPECT_EQ(a.picture, expected);
        EXPECT_EQ(wrapperOf(facts.get())->backendObject() == nullptr, r.direct);
        EXPECT_FALSE(facts->isIncomplete());
        // The picture is not kept by the direct path: image() decodes it again, the same.
        EXPECT_EQ(facts->image().convertToFormat(QImage::Format_RGBA8888), expected);

        // A decoding load converts the picture it holds.
        Host full(CreatePhotoCodecHost(4));
        ASSERT_TRUE(full->load(utf16(r.path)));
        const Copied b = copyInto(full.get(), expected.size(), 0);
        ASSERT_EQ(b.rc, 0);
        EXPECT_EQ(b.picture, expected);
    }
}

// A buffer that does not fit is refused before anything is written (for the direct path, for
// a decoded picture and for one decoded smaller), and actual tells the size to make it again;
// nothing loaded is no file; a damaged file fails with the load's code and reason; a cut one shows what it holds
// and says so.
TEST_F(HostRgba, BuffersAreCheckedAndFailuresAreTheLoads)
{
    const QString dir = tempDir("rgba-errors");
    const QString jpeg = noiseJpeg(dir, QStringLiteral("p.jpg"), 64, 48, testenv::JpegSettings());
    const QString png = corpus("png/pngsuite/basn6a08.png"); // 32 x 32
    struct Case {
        const char* what;
        int width, height;
        qint64 stride, bytes;
        bool nullBuffer;
    };
    const auto cases = [](int w, int h) {
        return std::vector<Case>{
            {"narrower", w - 1, h, qint64(w) * 4, qint64(w) * 4 * h, false},
            {"taller", w, h + 1, qint64(w) * 4, qint64(w) * 4 * (h + 1), false},
            {"short stride", w, h, qint64(w) * 4 - 4, qint64(w) * 4 * h, false},
            {"zero stride", w, h, 0, qint64(w) * 4 * h, false},
            {"short buffer", w, h, qint64(w) * 4, qint64(w) * 4 * h - 1, false},
            {"padded rows, last row short", w, h, qint64(w) * 4 + 8, (qint64(w) * 4 + 8) * h - 9, false},
            {"null buffer", w, h, qint64(w) * 4, qint64(w) * 4 * h, true},
        };
    };
    for (const auto& file : {std::make_pair(jpeg, QSize(64, 48)), std::make_pair(png, QSize(32, 32))}) {
        for (bool factsOnly : {true, false}) {
            for (const Case& k : cases(file.second.width(), file.second.height())) {
                SCOPED_TRACE(file.first.toStdString() + " " + k.what + (factsOnly ? " facts" : " decoded"));
                Host c(CreatePhotoCodecHost(4));
                ASSERT_TRUE(factsOnly ? c->loadFacts(utf16(file.first)) : c->load(utf16(file.first)));
                std::vector<uint8_t> buffer(size_t(std::max<qint64>(k.bytes, 0)) + 64, 0x5A);
                QSize actual;
                EXPECT_EQ(c->copyRgba(k.nullBuffer ? nullptr : buffer.data(), k.width, k.height, k.stride, k.bytes,
                                      &actual),
                          ImgkitBufferMismatch);
                EXPECT_EQ(actual, file.second);
                EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 0x5A; }));
                EXPECT_EQ(c->failureCode(), ImgkitOk);
                // Made again at the size it was told, it is filled.
                EXPECT_EQ(copyInto(c.get(), actual, 0).rc, 0);
            }
        }
    }

    // A picture decoded smaller than size(0) (for a box) is refused at the full size; actual
    // tells the decoded size, at which it is the picture image() gives.
    const QString large = noiseJpeg(dir, QStringLiteral("large.jpg"), 640, 480, testenv::JpegSettings());
    Host bounded(CreatePhotoCodecHost(4));
    ASSERT_TRUE(bounded->loadBounded(utf16(large), 100, 100));
    ASSERT_TRUE(bounded->downscaled());
    const QImage small = bounded->image().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_LT(small.width(), 640);
    const Copied full = copyInto(bounded.get(), QSize(640, 480), 0);
    EXPECT_EQ(full.rc, ImgkitBufferMismatch);
    EXPECT_EQ(full.actual, small.size());
    const Copied fitted = copyInto(bounded.get(), full.actual, 4);
    ASSERT_EQ(fitted.rc, 0);
    EXPECT_EQ(fitted.picture, small);

    Host none(CreatePhotoCodecHost(4));
    uint8_t pixel[4];
    EXPECT_EQ(none->copyRgba(pixel, 1, 1, 4, 4, nullptr), ImgkitNoSuchFile);

    // A scan whose first component names Huffman tables the file lacks: the facts read, the
    // decode fails as load() says.
    QFile in(jpeg);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const QByteArray whole = bytes;
    const int sos = bytes.indexOf("\xFF\xDA");
    ASSERT_GT(sos, 0);
    bytes[sos + 6] = char(0x33);
    const QString bad = writeBytes(dir, QStringLiteral("bad.jpg"), bytes.constData(), size_t(bytes.size()));
    Host loaded(CreatePhotoCodecHost(4));
    ASSERT_TRUE(loaded->load(utf16(bad)));
    ASSERT_NE(loaded->failureCode(), ImgkitOk);
    Host facts(CreatePhotoCodecHost(4));
    ASSERT_TRUE(facts->loadFacts(utf16(bad)));
    const Copied failed = copyInto(facts.get(), QSize(64, 48), 0);
    EXPECT_EQ(failed.rc, loaded->failureCode());
    EXPECT_EQ(facts->failureCode(), loaded->failureCode());
    EXPECT_EQ(facts->failureReason(), loaded->failureReason());

    // Cut in its scan: shown as far as it goes, incomplete, as image() shows it.
    const QString cut = writeBytes(dir, QStringLiteral("cut.jpg"), whole.constData(), size_t(whole.size() * 7 / 10));
    const QImage expected = expectedRgba(cut);
    Host partial(CreatePhotoCodecHost(4));
    ASSERT_TRUE(partial->loadFacts(utf16(cut)));
    const Copied shown = copyInto(partial.get(), QSize(64, 48), 0);
    ASSERT_EQ(shown.rc, 0);
    EXPECT_EQ(shown.picture, expected);
    EXPECT_TRUE(partial->isIncomplete());
    EXPECT_EQ(partial->failureCode(), ImgkitOk);
}
