// XMind workbooks through the codec interface: the thumbnail entry is the picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTextStream>
#include <memory>

#include "backends/XmindThumbnail.h"
#include "backends/ZipReader.h"
#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "codec/KPhotoImage.h"
#include "tests/common/fresh_machine.h"
#include "tests/zip/zip_writer.h"

using namespace ziptest;

namespace {

// Feeds XMind archives to the codec and compares the picture that comes back with the thumbnail
// packed inside. Generated workbooks go from workbook() through writeWorkbook() to a temporary
// file, then through load() and image(); other tests use a password-protected fixture, corpus
// files and direct decoder calls. A load that returns true proves little here, since it is
// expected even for files without a usable thumbnail; the failure shows as a null image. The Codec
// pointer hands its object back through ReleasePhotoCodec when it leaves scope.
struct CodecDeleter {
    void operator()(ImgkitInterface* c) const { ReleasePhotoCodec(c); }
};
using Codec = std::unique_ptr<ImgkitInterface, CodecDeleter>;

// The pointer from utf16() belongs to the QString, so it is valid for the codec only while `path`
// lives unchanged.
bool load(ImgkitInterface* c, const QString& path) { return c->load(reinterpret_cast<const char16_t*>(path.utf16())); }

// A picture whose pixels tell it apart: a gradient with a red corner.
QImage picture(int w, int h)
{
    // Alpha is 255 throughout, so a premultiplied round trip loses nothing and pixels can be
    // compared exactly.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, 128, 255));
    // The gradient alone would give (0, 0, 128) here; the red pixel also exposes a flipped or
    // rotated result.
    img.setPixel(0, 0, qRgb(255, 0, 0));
    return img;
}

// PNG is lossless, which is what lets the tests demand identical pixels after decoding.
std::string pngBytes(const QImage& img)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "png");
    return bytes.toStdString();
}

// A failed write is recorded by EXPECT_TRUE but does not stop the test, so the load that follows
// may fail as a consequence.
QString writeWorkbook(const Archive& a, const char* name = "book.xmind")
{
    const std::string path = testenv::makeTempDir("xmind") + "/" + name;
    EXPECT_TRUE(testenv::writeFile(path, build(a)));
    return QString::fromStdString(path);
}

// The thumbnail goes in last, so callers can reach it with entries.back(). An empty name leaves
// the entry out; an empty `thumbnail` with a name still adds an entry of zero bytes.
Archive workbook(const std::string& thumbnailName, const std::string& thumbnail)
{
    Archive a;
    a.entries.push_back({"content.xml", "<xmap-content version=\"2.0\"/>", 8});
    a.entries.push_back({"META-INF/manifest.xml", "<manifest/>", 8});
    if (!thumbnailName.empty())
        a.entries.push_back({thumbnailName, thumbnail, 8});
    return a;
}

// Both sides are converted first because the decoder may return another pixel format than the one
// picture() uses.
bool samePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(XmindThumbnail, WorkbooksLoadAsTheirThumbnail)
{
    const QImage pic = picture(40, 24);
    const std::string png = pngBytes(pic);
    struct Case {
        const char* what;
        Archive archive;
        bool loads;
    };
    Archive prefixed = workbook("Thumbnails/thumbnail.png", png);
    prefixed.prefix = std::string(100, 'J');
    prefixed.comment = std::string(2000, 'c');
    // Method 0 stores the PNG bytes as they are; the other entries of this workbook stay deflated.
    Archive stored = workbook("Thumbnails/thumbnail.png", png);
    stored.entries.back().method = 0;
    // The later entry also ends in thumbnail.png but holds no picture, so a search that took the
    // last match would end in a null image.
    Archive second = workbook("Thumbnails/thumbnail.png", png);
    second.entries.push_back({"Revisions/thumbnail.png", "not a picture", 8});
    const std::vector<Case> cases = {
        {"Thumbnails/thumbnail.png", workbook("Thumbnails/thumbnail.png", png), true},
        {"stored entry", stored, true},
        {"junk in front and a long comment", prefixed, true},
        {"first matching entry wins", second, true},
        {"hostile name still found", workbook("../../evil/thumbnail.png", png), true},
        {"Thumbnail.PNG is not found", workbook("Thumbnails/Thumbnail.PNG", png), false},
        {"no thumbnail entry", workbook("", ""), false},
        {"thumbnail that is no picture", workbook("Thumbnails/thumbnail.png", "garbage"), false},
        {"empty thumbnail", workbook("Thumbnails/thumbnail.png", ""), false},
    };
    for (const Case& c : cases) {
        const QString path = writeWorkbook(c.archive);
        Codec codec(CreatePhotoCodec());
        ASSERT_TRUE(codec);
        EXPECT_TRUE(load(codec.get(), path)) << c.what; // the file exists
        const QImage got = codec->image();
        // Rows that do not load stop here, because the checks below need a decoded picture and its
        // wrapper.
        if (!c.loads) {
            EXPECT_TRUE(got.isNull()) << c.what;
            continue;
        }
        EXPECT_TRUE(samePixels(got, pic)) << c.what;
        // The static_cast has no run-time check: it relies on CreatePhotoCodec returning a
        // KPhotoImage.
        auto wrapper = static_cast<KPhotoImage*>(codec.get())->wrapper();
        ASSERT_TRUE(wrapper) << c.what;
        EXPECT_EQ(wrapper->frameCount(), 1) << c.what;
        ASSERT_TRUE(wrapper->format) << c.what;
        EXPECT_EQ(wrapper->format->id, ImageFormat::Xmind) << c.what;
    }
}

TEST(XmindThumbnail, EncryptedThumbnailIsNotShown)
{
    // The search passes an empty password, so the entry cannot be read and the file does not
    // load; with the password the same entry is a picture.
    const std::string path = testenv::testDataDir() + "/zip/locked.xmind";
    Codec codec(CreatePhotoCodec());
    EXPECT_TRUE(load(codec.get(), QString::fromStdString(path)));
    EXPECT_TRUE(codec->image().isNull());

    // Opening the same file with the right password shows that the null image above comes from the
    // missing password and not from a damaged entry.
    ZipReader* r = nullptr;
    const std::u16string wide = QString::fromStdString(path).toStdU16String();
    ASSERT_EQ(zipOpen(&r, wide.c_str(), "s3cret"), 0u);
    ZipEntryInfo info;
    // Entry 1 is a fixed position in the fixture; the name check below catches a fixture rebuilt
    // in another order.
    ASSERT_EQ(zipEntryInfo(r, 1, &info), 0u);
    ASSERT_EQ(QString::fromUtf16(info.name), QStringLiteral("Thumbnails/thumbnail.png"));
    // The buffer takes the listed size, so the extraction has room for the whole entry.
    QByteArray png(info.uncompressedSize, '\0');
    EXPECT_EQ(zipExtractToMemory(r, 1, png.data(), uint32_t(png.size())), 0u);
    zipClose(r);
    EXPECT_EQ(QImage::fromData(png, "png").size(), QSize(4, 3));
}

TEST(XmindThumbnail, DecoderArgumentsAreChecked)
{
    com::ComPtr<wic::BitmapDecoder> decoder;
    QByteArray buffer;
    // A null input yields E_INVALIDARG and leaves the output pointer empty.
    EXPECT_EQ(xmindThumbnailDecoder(nullptr, nullptr, nullptr, buffer, decoder.put()), com::E_INVALIDARG);
    EXPECT_FALSE(decoder);
    // The inputs are null here as well, so E_POINTER shows that the output pointer is tested
    // before them.
    EXPECT_EQ(xmindThumbnailDecoder(nullptr, nullptr, nullptr, buffer, nullptr), com::E_POINTER);
}

TEST(XmindThumbnail, RealWorkbooks)
{
    // A missing corpus fails the test instead of skipping it.
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    // Sizes as in the corpus's expected/images.tsv.
    struct Case {
        const char* file;
        int width, height; // 0: does not load
    };
    const std::vector<Case> cases = {
        {"xmind/xmindparser/xmind_zen.xmind", 929, 576},
        {"xmind/xmindparser/xmind_pro.xmind", 1176, 728},
        {"xmind/xmindparser/xmind_2026.xmind", 2099, 1300},
        {"xmind/zhuifengshen/xmind_native_elements.xmind", 1092, 676},
        {"xmind/zhuifengshen/demo_no_thumbnail.xmind", 0, 0},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromStdString(testenv::corpusDir() + "/" + c.file);
        Codec codec(CreatePhotoCodec());
        EXPECT_TRUE(load(codec.get(), path)) << c.file;
        const QImage got = codec->image();
        // Zero width marks the workbook without a thumbnail: load() still succeeds and only the
        // image is null.
        if (!c.width) {
            EXPECT_TRUE(got.isNull()) << c.file;
            continue;
        }
        EXPECT_EQ(got.size(), QSize(c.width, c.height)) << c.file;
        EXPECT_EQ(static_cast<KPhotoImage*>(codec.get())->wrapper()->frameCount(), 1) << c.file;
    }
}
