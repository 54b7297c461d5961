// Upright photographs end to end, through the exported codec interface: the EXIF
// orientation turns the picture (3/4 by 180 degrees, 5/6 by +90, 7/8 by -90, never mirrored)
// and 5-8 exchange width and height.
#include <gtest/gtest.h>

#include <QDir>
#include <QBuffer>
#include <QFileInfo>
#include <zlib.h>

#include "codec/base/ImageBase.h"
#include "codec/ImageWrapper.h"
#include "codec/ImgkitInterface.h"
#include "codec/KPhotoImage.h"
#include "tests/common/fresh_machine.h"
#include "tests/exif/tiff_writer.h"

namespace {

// Loads through the exported codec interface. The checks are EXPECT, not ASSERT, because gtest's
// ASSERT macros return without a value and so only fit void functions; a missing codec therefore
// ends in a null image, which the callers test for.
QImage decode(const QString& path, QSharedPointer<ImageWrapper>* wrapper = nullptr)
{
    ImgkitInterface* codec = CreatePhotoCodec();
    EXPECT_NE(codec, nullptr);
    if (!codec)
        return QImage();
    const std::u16string p = path.toStdU16String();
    EXPECT_TRUE(codec->load(p.c_str()));
    QImage img = codec->image();
    // The shared pointer is copied before the codec is released, so the caller's wrapper stays
    // usable afterwards. The cast relies on CreatePhotoCodec handing out a KPhotoImage.
    if (wrapper)
        *wrapper = static_cast<KPhotoImage*>(codec)->wrapper();
    ReleasePhotoCodec(codec);
    return img;
}

enum Colour { Red, Green, Blue, White };

// Names the quadrant a pixel belongs to. The threshold of 180 leaves room for JPEG loss. White
// must be tested first, since a white pixel would also pass the red test. Blue is the fallback, so
// a black or otherwise dark pixel is reported as Blue too.
Colour colourAt(const QImage& img, int x, int y)
{
    const QRgb c = img.pixel(x, y);
    if (qRed(c) > 180 && qGreen(c) > 180 && qBlue(c) > 180) return White;
    if (qRed(c) > 180) return Red;
    if (qGreen(c) > 180) return Green;
    return Blue;
}

// Mean absolute difference of two pictures, compared at a small common size.
double difference(const QImage& a, const QImage& b)
{
    // Both pictures are forced to 48 x 48 whatever their shape, so pictures of different sizes can
    // be compared pixel by pixel.
    const QSize s(48, 48);
    const QImage x = a.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 0; j < s.height(); ++j)
        for (int i = 0; i < s.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // 48 * 48 * 3 = 6912 channel samples, so the result is a mean per channel between 0 (equal)
    // and 255.
    return sum / (s.width() * s.height() * 3);
}

} // namespace

// The stored picture is 64 x 32 with red, green / blue, white quadrants.
TEST(Orientation, EveryValueTurnsByTheRule)
{
    // Expected corners follow from turning the quadrants: for 6, a quarter clockwise brings the
    // lower left (blue) to the top left and the upper left (red) to the top right. 2 expects the
    // same as 1 because mirroring is not undone, and 0 and 9, outside the valid 1 to 8, must leave
    // the picture as stored.
    struct Row {
        int orientation;
        bool swapped;
        Colour topLeft, topRight;
    } rows[] = {
        {0, false, Red, Green},   {1, false, Red, Green},  {2, false, Red, Green},
        {3, false, White, Blue},  {4, false, White, Blue}, {5, true, Blue, Red},
        {6, true, Blue, Red},     {7, true, Green, White}, {8, true, Green, White},
        {9, false, Red, Green},
    };
    const std::string body = tiffw::encodeJpeg(tiffw::quadrants(64, 32), 95);
    const std::string dir = testenv::makeTempDir("orient");
    for (const Row& r : rows) {
        // The writer's flag follows the parity of the orientation, so the rows exercise both of
        // its settings.
        tiffw::Writer w(r.orientation % 2 == 0);
        w.ifd0.push_back(w.shorts(274, {uint16_t(r.orientation)}));
        const QString path = QString::fromStdString(dir + "/o" + std::to_string(r.orientation) + ".jpg");
        ASSERT_TRUE(testenv::writeFile(path.toStdString(), tiffw::jpegWith({w.segment()}, body)));

        QSharedPointer<ImageWrapper> wrapper;
        const QImage img = decode(path, &wrapper);
        ASSERT_FALSE(img.isNull()) << r.orientation;
        const QSize expected = r.swapped ? QSize(32, 64) : QSize(64, 32);
        EXPECT_EQ(img.size(), expected) << r.orientation;
        // The size the wrapper reports must already be the turned one, in agreement with the
        // decoded image.
        EXPECT_EQ(wrapper->imageSize(0), expected) << r.orientation;
        EXPECT_EQ(wrapper->orientation, r.orientation);
        // A turned picture is 32 wide, so its quadrants are 16 wide; x = 4 and x = 32 - 5 = 27
        // both lie well inside a quadrant, away from the blurred colour borders.
        EXPECT_EQ(colourAt(img, 4, 4), r.topLeft) << r.orientation;
        EXPECT_EQ(colourAt(img, img.width() - 5, 4), r.topRight) << r.orientation;
    }
}

// The corpus's orientation sets: every file shows one scene; once turned by the rule it is
// the upright picture (1, 3, 6, 8) or the upright picture mirrored left to right (2, 4, 5, 7).
TEST(Orientation, CorpusSetsComeOutUpright)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString root = QString::fromStdString(testenv::corpusDir()) + "/orientation/";
    struct Set {
        const char* name;   // %1 is the orientation
        int first, last;
        const char* upright;
    } sets[] = {{"recurser/Landscape_%1.jpg", 0, 8, "recurser/Landscape_1.jpg"},
                {"recurser/Portrait_%1.jpg", 0, 8, "recurser/Portrait_1.jpg"},
                {"pillow/hopper_orientation_%1.jpg", 2, 8, "../exif/pillow/hopper.jpg"}};
    // The reference is loaded with plain QImage, so the codec under test has no part in producing
    // it.
    for (const Set& set : sets) {
        const QImage upright(root + QLatin1String(set.upright));
        ASSERT_FALSE(upright.isNull()) << set.upright;
        const QImage mirrored = upright.mirrored(true, false);
        for (int o = set.first; o <= set.last; ++o) {
            const QString path = root + QString::fromLatin1(set.name).arg(o);
            // QImage's constructor does not apply the EXIF orientation, so this gives the size as
            // stored, which 5 to 8 must exchange.
            const QImage stored(path);
            const QImage img = decode(path);
            ASSERT_FALSE(img.isNull()) << path.toStdString();
            const bool swaps = o >= 5 && o <= 8;
            EXPECT_EQ(img.size(), swaps ? stored.size().transposed() : stored.size()) << path.toStdString();
            // Turning alone cannot undo a flip. Orientation 4, for example, is stored flipped top
            // to bottom; half a turn leaves it flipped left to right.
            const bool mirror = o == 2 || o == 4 || o == 5 || o == 7;
            const double same = difference(img, mirror ? mirrored : upright);
            const double other = difference(img, mirror ? upright : mirrored);
            // The absolute limit alone could pass a nearly symmetric scene in the wrong
            // handedness. The second check demands less than half the distance to the opposite
            // one: a difference of 5 needs more than 10 on the other side.
            EXPECT_LT(same, 12.0) << path.toStdString();
            EXPECT_LT(same * 2, other) << path.toStdString();
        }
    }
}

// The wrapper keeps the record and takes size and orientation from it before decoding.
TEST(Orientation, WrapperKeepsTheMetadataRecord)
{
    // Tags 40962 and 40963 are the EXIF pixel width and height. They state the stored 64 x 32, so
    // the expected 32 x 64 shows that the orientation is applied on top of them.
    tiffw::Writer w;
    w.ifd0.push_back(w.shorts(274, {6}));
    w.exif.push_back(w.longs(40962, {64}));
    w.exif.push_back(w.longs(40963, {32}));
    const std::string dir = testenv::makeTempDir("wrap");
    const std::string body = tiffw::encodeJpeg(tiffw::quadrants(64, 32));
    ASSERT_TRUE(testenv::writeFile(dir + "/with.jpg", tiffw::jpegWith({w.segment()}, body)));
    ASSERT_TRUE(testenv::writeFile(dir + "/without.jpg", body));

    auto with = ImageWrapper::create(QString::fromStdString(dir + "/with.jpg"), true);
    ASSERT_TRUE(with->metadata);
    EXPECT_EQ(with->orientation, 6);
    EXPECT_EQ(with->imageSize(0), QSize(32, 64));
    // With no EXIF block the record stays null, the orientation falls back to 1 and the size has
    // to come from the JPEG itself.
    auto without = ImageWrapper::create(QString::fromStdString(dir + "/without.jpg"), true);
    EXPECT_FALSE(without->metadata);
    EXPECT_EQ(without->orientation, 1);
    EXPECT_EQ(without->imageSize(0), QSize(64, 32));
}

// The fast turn of 32-bit pictures gives exactly Qt's turn, across tile edges, in each format,
// for a small picture and for one large enough to be turned on several threads.
TEST(Orientation, RotatedMatchesQtsTransform)
{
    // All four sides are odd, so tiles with an even side always leave partial ones at the right
    // and bottom edges.
    for (const QSize size : {QSize(131, 67), QSize(1283, 829)}) {
        // The pattern varies along both axes, so a misplaced pixel shows up. qRgba keeps the low 8
        // bits of each channel (x = 130 gives red 260, stored as 4), and alpha stays within 128 to
        // 255, so premultiplying never wipes out a colour.
        QImage source(size, QImage::Format_ARGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgba(x * 2, y * 3, (x * y) & 255, 128 + (x & 127)));
        source.setText("Key", "value");
        for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
            const QImage img = source.convertToFormat(f);
            for (int o = 1; o <= 8; ++o) {
                const QImage ours = ImageBase::rotated(img, o);
                const QImage qt = img.transformed(QTransform().rotate(ImageBase::orientationAngle(o)));
                ASSERT_EQ(ours.format(), f) << o;
                ASSERT_EQ(ours.size(), qt.size()) << o;
                EXPECT_EQ(ours, qt) << "format " << f << " orientation " << o;
                // QImage's equality does not look at the text entries, so carrying them over needs
                // its own check.
                EXPECT_EQ(ours.text("Key"), "value");
            }
        }
    }
}

namespace {

// A PNG of the quadrants picture with an eXIf chunk (the TIFF structure) right after IHDR.
std::string pngWithExif(const QImage& picture, const std::string& tiff)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    // The chunk length is big-endian and counts the data alone, without type or CRC: 26 bytes of
    // TIFF give 00 00 00 1A.
    std::string chunk;
    for (int s = 24; s >= 0; s -= 8)
        chunk.push_back(char((tiff.size() >> s) & 0xFF));
    const std::string body = "eXIf" + tiff;
    // Unlike the length, the CRC covers the chunk type as well as the data.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    chunk += body;
    for (int s = 24; s >= 0; s -= 8)
        chunk.push_back(char((crc >> s) & 0xFF));
    std::string out = png.toStdString();
    out.insert(8 + 25, chunk); // signature, then IHDR (length, type, 13 bytes, CRC)
    return out;
}

} // namespace

// WebP and PNG photographs carry their EXIF block in a chunk; its orientation turns them as it
// turns a JPEG, and `info` reports it.
TEST(Orientation, PngAndWebpChunksTurnThePicture)
{
    struct Row {
        int orientation;
        bool swapped;
        Colour topLeft, topRight;
    } rows[] = {{1, false, Red, Green}, {3, false, White, Blue}, {6, true, Blue, Red}, {8, true, Green, White}};
    const std::string dir = testenv::makeTempDir("pngexif");
    for (const Row& r : rows) {
        tiffw::Writer w(r.orientation % 2 == 0);
        w.ifd0.push_back(w.shorts(274, {uint16_t(r.orientation)}));
        const std::string path = dir + "/o" + std::to_string(r.orientation) + ".png";
        // The first six bytes of the segment are cut off because an eXIf chunk starts directly
        // with the TIFF header.
        ASSERT_TRUE(testenv::writeFile(path, pngWithExif(tiffw::quadrants(64, 32), w.segment().substr(6))));
        QSharedPointer<ImageWrapper> wrapper;
        const QImage img = decode(QString::fromStdString(path), &wrapper);
        ASSERT_FALSE(img.isNull()) << r.orientation;
        EXPECT_EQ(wrapper->orientation, r.orientation);
        EXPECT_EQ(img.size(), r.swapped ? QSize(32, 64) : QSize(64, 32)) << r.orientation;
        EXPECT_EQ(wrapper->imageSize(0), img.size()) << r.orientation;
        EXPECT_EQ(colourAt(img, 4, 4), r.topLeft) << r.orientation;
        EXPECT_EQ(colourAt(img, img.width() - 5, 4), r.topRight) << r.orientation;
    }
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString root = QString::fromStdString(testenv::corpusDir()) + "/webp/pillow/";
    // The reference goes through the same codec, so the comparison measures the turn and not
    // differences between WebP decoders.
    const QImage upright = decode(root + "hopper.webp");
    ASSERT_FALSE(upright.isNull());
    for (int o : {3, 6}) {
        QSharedPointer<ImageWrapper> wrapper;
        const QString path = root + QStringLiteral("hopper_orientation_%1.webp").arg(o);
        const QImage img = decode(path, &wrapper);
        ASSERT_FALSE(img.isNull()) << o;
        EXPECT_EQ(wrapper->orientation, o);
        const double same = difference(img, upright);
        EXPECT_LT(same, 12.0) << o;
        EXPECT_LT(same * 2, difference(img, upright.mirrored(true, false))) << o;
    }
}
