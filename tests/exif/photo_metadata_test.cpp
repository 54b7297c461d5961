// PhotoMetadata: which files it takes, what read() copies and reformats, failures, the IFD1
// thumbnail and the HEIC EXIF block.
#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "backends/ExifContainers.h"
#include "backends/PhotoMetadata.h"
#include "platform/com/com.h"
#include "tests/common/fresh_machine.h"
#include "tests/exif/tiff_writer.h"

using tiffw::Writer;

namespace {

// One temp directory serves the whole test run, so a name used twice stands for the same path and
// the later bytes take the place of the earlier ones. The write is checked with EXPECT because
// ASSERT can't be used in a function that returns a value.
QString writeTemp(const std::string& name, const std::string& bytes)
{
    static const std::string dir = testenv::makeTempDir("meta");
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(testenv::writeFile(path, bytes));
    return QString::fromStdString(path);
}

// Encoded once and shared. The picture is 64x32, unlike the sizes the tags state, so a test can
// tell a tag value from a decoded size.
std::string body()
{
    static const std::string jpeg = tiffw::encodeJpeg(tiffw::quadrants(64, 32));
    return jpeg;
}

// Builds a big-endian APP1 payload (the Ifd1Thumbnail test covers little-endian).
// ReadCopiesTheCameraFields checks these values one by one, so a number changed here must be
// changed there too. White balance is left out on purpose: that test expects its "not stated"
// value.
std::string cameraSegment(const std::string& dateTime = "2019:05:04 13:45:10")
{
    Writer w(false);
    w.ifd0.push_back(w.ascii(271, "Tavrin"));
    w.ifd0.push_back(w.ascii(272, "Cam \xC3\xA9 1"));
    w.ifd0.push_back(w.shorts(274, {6}));
    w.ifd0.push_back(w.ascii(306, dateTime));
    w.exif.push_back(w.rationals(33434, {{1, 60}}));
    w.exif.push_back(w.rationals(33437, {{28, 10}}));
    w.exif.push_back(w.shorts(34850, {2}));
    w.exif.push_back(w.shorts(34855, {200}));
    // The writer stores -1 as 0xFFFFFFFF. Only the signed type makes that read back as -1/3; as a
    // plain RATIONAL it would be a huge positive number.
    w.exif.push_back(w.rationals(37380, {{-1, 3}}, tiffw::SRATIONAL));
    w.exif.push_back(w.rationals(37381, {{3, 1}}));
    w.exif.push_back(w.shorts(37383, {5}));
    w.exif.push_back(w.shorts(37384, {21}));
    w.exif.push_back(w.shorts(37385, {0x0F}));
    w.exif.push_back(w.rationals(37386, {{72, 10}}));
    w.exif.push_back(w.longs(40962, {4000}));
    w.exif.push_back(w.longs(40963, {3000}));
    w.exif.push_back(w.ascii(42036, "Lens 7.2mm"));
    return w.segment();
}

} // namespace

// The created files all hold the same JPEG bytes, so only the suffix can decide the outcome. A
// known suffix gets its id even when setFile() refuses the file (heic 44, gif 7), while an unknown
// suffix or a missing file leaves -1.
TEST(PhotoMetadata, SetFileTakesJpegRawPngAndWebpSuffixes)
{
    const std::string jpeg = tiffw::jpegWith({cameraSegment()}, body());
    struct Row {
        const char* name;
        bool create;
        bool accepted;
        int id;
    } rows[] = {
        {"a.jpg", true, true, 1},      {"b.JPEG", true, true, 2},   {"c.tbi", true, true, 4},
        {"d.jfif", true, true, 5},     {"e.png", true, true, 6},   {"f.dng", true, true, 25},
        {"g.RW2", true, true, 30},     {"h.heic", true, false, 44}, {"missing.jpg", false, false, -1},
        {"noext", true, false, -1},    {"i.webp", true, true, 31},  {"j.gif", true, false, 7},
    };
    for (const Row& r : rows) {
        // The missing file is looked for in a fresh directory, because the one writeTemp() shares
        // could already hold that name.
        const QString path = r.create ? writeTemp(r.name, jpeg)
                                      : QString::fromStdString(testenv::makeTempDir() + "/" + r.name);
        PhotoMetadata m;
        EXPECT_EQ(m.setFile(path), r.accepted) << r.name;
        EXPECT_EQ(m.formatId, r.id) << r.name;
    }
    // Only a regular file passes the readability test, and nothing in a photo's place waits:
    // a FIFO is refused at once, as is a directory.
    const std::string dir = testenv::makeTempDir();
    // Both names end in .jpg, so the refusal can come only from the kind of file. Opening a FIFO
    // that has no writer would block and hang the test.
    ASSERT_EQ(::mkfifo((dir + "/pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir + "/folder.jpg").c_str(), 0700), 0);
    for (const char* name : {"/pipe.jpg", "/folder.jpg"}) {
        PhotoMetadata m;
        EXPECT_FALSE(m.setFile(QString::fromStdString(dir + name))) << name;
        EXPECT_EQ(m.formatId, -1) << name;
    }
    PhotoMetadata m;
    EXPECT_FALSE(m.setFile(QString()));
    EXPECT_EQ(m.formatId, -1);
}

TEST(PhotoMetadata, ReadCopiesTheCameraFields)
{
    PhotoMetadata m;
    ASSERT_TRUE(m.setFile(writeTemp("camera.jpg", tiffw::jpegWith({cameraSegment()}, body()))));
    ASSERT_EQ(m.read(), 0);
    // The size comes from tags 40962 and 40963, not from the 64x32 picture. Orientation 6 doesn't
    // swap it here, unlike in readExifBlock().
    EXPECT_EQ(m.width, 4000u);
    EXPECT_EQ(m.height, 3000u);
    EXPECT_EQ(m.orientation, 6);
    EXPECT_EQ(m.dateTime, "2019-05-04 13:45:10");
    EXPECT_EQ(m.make, "Tavrin");
    EXPECT_EQ(m.model, QString::fromUtf8("Cam \xC3\xA9 1"));
    EXPECT_EQ(m.lensModel, "Lens 7.2mm");
    EXPECT_FLOAT_EQ(m.exposureTime, 1.0f / 60);
    EXPECT_FLOAT_EQ(m.aperture, 2.8f);
    EXPECT_FLOAT_EQ(m.apertureMax, 3.0f);
    EXPECT_NEAR(m.exposureCompensation, -0.333, 0.001);
    EXPECT_EQ(m.isoSpeed, 200);
    EXPECT_FLOAT_EQ(m.focalLength, 7.2f);
    EXPECT_EQ(m.meteringMode, 5);
    EXPECT_EQ(m.lightSource, 21);
    EXPECT_EQ(m.exposureProgram, 2);
    // 0x0F is binary 01111: bits 1-2 are 11, giving flashReturn 3, and bits 3-4 are 01, giving
    // flashMode 1. The raw value is kept beside them.
    EXPECT_EQ(m.flash, 0x0F);
    EXPECT_EQ(m.flashReturn, 3);
    EXPECT_EQ(m.flashMode, 1);
    EXPECT_EQ(m.whiteBalance, 0xFFFFFFFFu);   // not stated
    EXPECT_EQ(m.thumbnailOrientation, 0);
    EXPECT_TRUE(m.thumbnail().isNull());
    EXPECT_EQ(m.formatId, 1);
}

// The parts are what single spaces separate, and an empty part counts. "2019:05:04 " has two, so
// its colons become dashes; a double space makes three, so that text stays as it was.
TEST(PhotoMetadata, DateTimeIsReformattedOnlyWhenItHasTwoParts)
{
    const std::pair<const char*, const char*> rows[] = {
        {"2019:05:04 13:45:10", "2019-05-04 13:45:10"},
        {"2019:05:04", "2019:05:04"},
        {"2019:05:04  13:45:10", "2019:05:04  13:45:10"},
        {" 13:45:10", " 13:45:10"},
        {"2019:05:04 ", "2019-05-04 "},
        {"", ""},
    };
    for (const auto& r : rows) {
        PhotoMetadata m;
        // Without a body the file is just SOI, the APP1 segment and EOI, so read() must succeed
        // with no picture data present.
        ASSERT_TRUE(m.setFile(writeTemp("date.jpg", tiffw::jpegWith({cameraSegment(r.first)}))));
        ASSERT_EQ(m.read(), 0) << r.first;
        EXPECT_EQ(m.dateTime, QString::fromLatin1(r.second)) << r.first;
    }
}

TEST(PhotoMetadata, FailuresLeaveTheFieldsAndClearTheFormat)
{
    std::string xmp = "http://ns.adobe.com/xap/1.0/";
    xmp.push_back('\0');
    xmp += "<x:xmpmeta/>";
    std::string noEoi = tiffw::jpegWith({cameraSegment()});
    // Cuts off the two EOI bytes, so the file ends right behind the APP1 segment.
    noEoi.resize(noEoi.size() - 2);
    // An APP1 segment that isn't Exif gives 1983, a byte-order mark other than II or MM gives
    // 1984, and a file that is cut short, empty or not a JPEG gives 1982.
    const std::pair<std::string, int> rows[] = {
        {tiffw::jpegWith({xmp}, body()), 1983},
        {noEoi, 1982},
        {"\x89PNG\r\n\x1A\n....", 1982},
        {tiffw::jpegWith({"Exif" + std::string(2, '\0') + "IM" + std::string(20, '\0')}), 1984},
        {std::string(), 1982},
    };
    for (const auto& r : rows) {
        PhotoMetadata m;
        // The good read comes first on the same object, so the values checked after the failure
        // can only be left over from it.
        ASSERT_TRUE(m.setFile(writeTemp("good.jpg", tiffw::jpegWith({cameraSegment()}))));
        ASSERT_EQ(m.read(), 0);
        ASSERT_TRUE(m.setFile(writeTemp("bad.jpg", r.first)));
        EXPECT_EQ(m.read(), r.second);
        EXPECT_EQ(m.formatId, -1);
        EXPECT_EQ(m.make, "Tavrin");
        EXPECT_EQ(m.orientation, 6);
        EXPECT_EQ(m.width, 4000u);
    }
    // A JPEG that goes away between setFile and read.
    PhotoMetadata m;
    const QString path = writeTemp("gone.jpg", tiffw::jpegWith({cameraSegment()}));
    ASSERT_TRUE(m.setFile(path));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(m.read(), -1);
    EXPECT_EQ(m.formatId, -1);
}

// The IFD1 JPEG thumbnail: decoded when first asked for, after read() (whether or not the
// caller's thread has COM initialised; the decode leaves the thread's COM state as it found
// it), and only from bytes inside the file.
TEST(PhotoMetadata, Ifd1Thumbnail)
{
    const std::string thumb = tiffw::encodeJpeg(tiffw::quadrants(160, 120), 80);
    // The writer is returned too, because segment() fills in the table positions needed for
    // patching. make_pair takes w by reference and copies it after segment() has run, so the copy
    // holds them.
    auto segmentWith = [&](bool with513) {
        Writer w;
        w.ifd0.push_back(w.shorts(274, {1}));
        w.ifd1.push_back(w.shorts(274, {8}));
        if (with513) {
            w.thumbnail = thumb;
        } else {
            w.ifd1.push_back(w.longs(514, {uint32_t(thumb.size())}));
        }
        return std::make_pair(w.segment(), w);
    };
    auto [seg, w] = segmentWith(true);
    // IFD1 holds orientation as entry 0, then 513 and 514, which segment() appends. Adding 8 skips
    // an entry's tag (2), type (2) and count (4) to reach its value.
    const size_t field513 = Writer::entryPos(w.ifd1Pos, 1) + 8;
    const size_t field514 = Writer::entryPos(w.ifd1Pos, 2) + 8;
    std::string pastEnd = seg, longer = seg, zero = seg;
    // So close to the 32-bit limit that adding the thumbnail's length in 32 bits would wrap round
    // to a small, valid-looking position.
    w.put32(pastEnd, field513, 0xFFFFFFF0u);
    w.put32(longer, field514, 0xFFFFFFFFu);   // clipped to the end of the file
    w.put32(zero, field514, 0);

    struct Row {
        const char* name;
        std::string segment;
        bool com;
        bool decoded;
    } rows[] = {
        {"with COM", seg, true, true},
        {"without COM", seg, false, true},
        {"no tag 513", segmentWith(false).first, true, false},
        {"offset past the end", pastEnd, true, false},
        {"length past the end", longer, true, true},
        {"length 0", zero, true, false},
    };
    for (const Row& r : rows) {
        PhotoMetadata m;
        ASSERT_TRUE(m.setFile(writeTemp("thumb.jpg", tiffw::jpegWith({r.segment}, body()))));
        if (r.com) {
            ASSERT_EQ(com::CoInitialize(nullptr), com::S_OK);
        }
        ASSERT_EQ(m.read(), 0) << r.name;
        if (r.com)
            com::CoUninitialize();
        // Asked for only now, with the caller's COM already ended: still decoded.
        EXPECT_EQ(m.thumbnail().isNull(), !r.decoded) << r.name;
        // The thread is left without COM, as the caller left it.
        EXPECT_EQ(com::CoInitialize(nullptr), com::S_OK) << r.name;
        // Balances the probe above, whose S_OK shows COM was off; a thread already initialised
        // would give S_FALSE. Without this call the next row would start with COM on.
        com::CoUninitialize();
        // Read from IFD1 even when no thumbnail can be decoded; IFD0 says 1, so the two can't be
        // confused.
        EXPECT_EQ(m.thumbnailOrientation, 8) << r.name;
        if (r.decoded) {
            // Still 160x120 despite orientation 8: the thumbnail is handed over unturned, and the
            // corner colours below confirm it.
            EXPECT_EQ(m.thumbnail().size(), QSize(160, 120)) << r.name;
            EXPECT_EQ(m.thumbnail().format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_GT(qRed(m.thumbnail().pixel(10, 10)), 180) << r.name;    // top left is red
            EXPECT_GT(qGreen(m.thumbnail().pixel(150, 10)), 180) << r.name; // top right is green
        }
    }
}

namespace {

std::string box(const char* type, const std::string& payload)
{
    const uint32_t n = uint32_t(payload.size() + 8);
    std::string b{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return b + type + payload;
}

std::string be(uint32_t v, int bytes)
{
    std::string b;
    for (int k = bytes - 1; k >= 0; --k)
        b += char(v >> (8 * k));
    return b;
}

// A HEIF file's boxes down to the primary item's properties: ispe is property 1, irot (when
// angle >= 0) property 2; the associations of each item are given as property indices.
// wide: 32-bit item ids and 16-bit property indices.
std::string heifBoxes(uint32_t primary, int angle, const std::vector<std::pair<uint32_t, std::vector<int>>>& items,
                      bool wide = false)
{
    std::string ipco = box("ispe", std::string(4, '\0') + be(96, 4) + be(64, 4));
    if (angle >= 0)
        ipco += box("irot", std::string(1, char(angle)));
    std::string ipma = std::string(1, char(wide ? 1 : 0)) + std::string(2, '\0') + char(wide ? 1 : 0) +
                       be(uint32_t(items.size()), 4);
    for (const auto& [item, properties] : items) {
        ipma += be(item, wide ? 4 : 2) + char(properties.size());
        for (int index : properties)
            ipma += be(uint32_t(index) | (wide ? 0x8000u : 0x80u), wide ? 2 : 1); // marked essential
    }
    const std::string pitm = std::string(1, char(wide ? 1 : 0)) + std::string(3, '\0') + be(primary, wide ? 4 : 2);
    const std::string meta = std::string(4, '\0') + box("hdlr", std::string(24, '\0')) + box("pitm", pitm) +
                             box("iprp", box("ipco", ipco) + box("ipma", ipma));
    return box("ftyp", "heic" + std::string(4, '\0') + "mif1heic") + box("meta", meta) + box("mdat", "xxxx");
}

// The same file with its meta box in the 64-bit size form (size field 1, then the size).
std::string withLargeMeta(const std::string& file)
{
    const size_t meta = file.find("meta") - 4;
    const uint32_t n = (uint32_t(uint8_t(file[meta])) << 24) | (uint32_t(uint8_t(file[meta + 1])) << 16) |
                       (uint32_t(uint8_t(file[meta + 2])) << 8) | uint8_t(file[meta + 3]);
    return file.substr(0, meta) + be(1, 4) + "meta" + be(0, 4) + be(n + 8, 4) + file.substr(meta + 8);
}

} // namespace

// The rotation the container gives the primary item: its own irot only, every box length
// checked (a cut file answers no turn rather than reading past its end).
TEST(PhotoMetadata, HeifPrimaryRotation)
{
    const struct {
        const char* name;
        std::string file;
        int turns;
    } rows[] = {
        {"primary turned", heifBoxes(2, 1, {{1, {1}}, {2, {1, 2}}}), 1},
        {"three quarters, wide ids", heifBoxes(70000, 3, {{70000, {2, 1}}}, true), 3},
        {"another item turned", heifBoxes(2, 1, {{1, {1, 2}}, {2, {1}}}), 0},
        {"no rotation", heifBoxes(2, -1, {{2, {1}}}), 0},
        {"index past ipco", heifBoxes(2, 1, {{2, {5}}}), 0},
        {"64-bit meta size", withLargeMeta(heifBoxes(2, 3, {{2, {1, 2}}})), 3},
    };
    for (const auto& r : rows) {
        const auto* d = reinterpret_cast<const unsigned char*>(r.file.data());
        EXPECT_EQ(heifPrimaryRotation(d, r.file.size()), r.turns) << r.name;
    }
    const std::string whole = rows[0].file;
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::vector<unsigned char> cut(whole.begin(), whole.begin() + long(n));
        const int turns = heifPrimaryRotation(cut.data(), cut.size());
        EXPECT_TRUE(turns == 0 || (turns == 1 && n >= whole.size() - 12)) << n; // only mdat cut
    }
    EXPECT_EQ(heifPrimaryRotation(nullptr, 0), 0);
}

// The codec plugin hands HEIC pictures over turned by the container's rotation: the EXIF
// size (that of the stored picture) swaps only when that turn is odd, whatever the EXIF
// orientation says, and the orientation becomes 1.
TEST(PhotoMetadata, HeicExifBlock)
{
    struct Row {
        uint16_t orientation;
        int quarterTurns;
        quint32 width, height;
    } rows[] = {{6, 3, 3024, 4032}, {8, 1, 3024, 4032}, {6, 0, 4032, 3024}, {5, 0, 4032, 3024},
                {3, 2, 4032, 3024}, {1, 1, 3024, 4032}, {1, 0, 4032, 3024}};
    for (const Row& r : rows) {
        Writer w;
        w.ifd0.push_back(w.ascii(271, "Apple"));
        w.ifd0.push_back(w.shorts(274, {r.orientation}));
        w.exif.push_back(w.longs(40962, {4032}));
        w.exif.push_back(w.longs(40963, {3024}));
        const std::string seg = w.segment();
        PhotoMetadata m;
        ASSERT_EQ(m.readExifBlock(QByteArray(seg.data(), int(seg.size())), r.quarterTurns), 0);
        EXPECT_EQ(m.width, r.width) << r.orientation << " " << r.quarterTurns;
        EXPECT_EQ(m.height, r.height) << r.orientation << " " << r.quarterTurns;
        EXPECT_EQ(m.orientation, 1);
        EXPECT_EQ(m.make, "Apple");
    }
    PhotoMetadata m;
    m.formatId = 44;
    EXPECT_EQ(m.readExifBlock(QByteArray(), 1), 0);
    EXPECT_EQ(m.formatId, 44);
    EXPECT_EQ(m.readExifBlock(QByteArray("Exif\0\0IM\0\x2A\0\0\0\x08", 14), 0), 1984);
    EXPECT_EQ(m.formatId, -1);
}
