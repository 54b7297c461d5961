// The EXIF parser on crafted structures: result codes, the tag rows, GPS rows and bounds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "backends/ExifData.h"
#include "tests/exif/tiff_writer.h"

using tiffw::Writer;

namespace {

// Clears the record first because the tests parse many variants into one ExifData. Without it a
// value from an earlier good parse, such as ISO 200, would still be there when a broken variant is
// expected to leave the cleared 0xFFFF.
int parseSegment(const std::string& s, ExifData& d)
{
    d.clear();
    return d.parseExifSegment(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Unlike parseSegment this helper does not clear the record itself.
int parseJpeg(const std::string& s, ExifData& d)
{
    return d.parseJpeg(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Two IFD0 entries are enough to show that a parse got through: Make reads back as "Maker" and
// Orientation as 6. The flag picks the byte order, which the parser reports as byteOrder 1 for
// Intel and 0 for Motorola.
std::string minimalSegment(bool intel = true)
{
    Writer w(intel);
    w.ifd0.push_back(w.ascii(271, "Maker"));
    w.ifd0.push_back(w.shorts(274, {6}));
    return w.segment();
}

} // namespace

TEST(ExifParser, JpegResultCodes)
{
    const std::string seg = minimalSegment();
    // The patched copies below count on this layout: SOI at 0, the APP1 marker at 2, its
    // big-endian length at 4, "Exif" and two zeros at 6, and the TIFF header at 12 with its magic
    // number at 14.
    const std::string good = tiffw::jpegWith({seg});
    std::string xmp = "http://ns.adobe.com/xap/1.0/";
    // The zero that ends the XMP name is appended by hand, since a string built from a plain
    // literal would stop before it.
    xmp.push_back('\0');
    xmp += "<x:xmpmeta/>";
    // Overwrites the closing FF D9 and leaves the APP1 whole. The expected code is ExifNotJpeg, so
    // a missing EOI outweighs a readable EXIF block.
    std::string noEoi = good.substr(0, good.size() - 2) + "xx";
    std::string shortApp1 = good;
    shortApp1[4] = 0;   // segment length 15
    shortApp1[5] = 15;
    std::string longApp1 = good;
    // The length becomes 0xFFF0, that is 65520 bytes, far more than this tiny file holds.
    longApp1[4] = char(0xFF);
    longApp1[5] = char(0xF0);
    std::string im = good;
    // "IM" is half of "II" and half of "MM". It has a result code of its own, ExifByteOrder, while
    // a bad magic number counts as ExifCorrupt.
    im[12] = 'I';
    im[13] = 'M';
    std::string magic = good;
    // The segment is little-endian, so the low byte of the magic number comes first and the zero
    // at 15 can stay: 42 becomes 43.
    magic[14] = 43;

    struct Row {
        const char* name;
        std::string bytes;
        int rc;
    } rows[] = {
        {"three bytes", std::string("\xFF\xD8\xFF", 3), ExifNotJpeg},
        {"no SOI", "GIF89a" + good, ExifNotJpeg},
        {"no EOI, EXIF intact", noEoi, ExifNotJpeg},
        {"no APP1", std::string("\xFF\xD8\xFF\xD9", 4), ExifNoData},
        {"XMP-only APP1", tiffw::jpegWith({xmp}), ExifNoData},
        {"XMP, then EXIF", tiffw::jpegWith({xmp, seg}), ExifOk},
        {"APP1 shorter than 16", shortApp1, ExifCorrupt},
        {"APP1 past the end", longApp1, ExifCorrupt},
        {"byte order IM", im, ExifByteOrder},
        {"TIFF magic 43", magic, ExifCorrupt},
        {"good", good, ExifOk},
    };
    for (const Row& r : rows) {
        // A new record for each row, so no row can lean on what an earlier one left behind.
        ExifData d;
        EXPECT_EQ(parseJpeg(r.bytes, d), r.rc) << r.name;
    }
    // The result code alone would not tell which APP1 was read. The fields show that the search
    // went past the XMP segment and took its values from the EXIF one.
    ExifData d;
    ASSERT_EQ(parseJpeg(tiffw::jpegWith({xmp, seg}), d), ExifOk);
    EXPECT_EQ(d.make, "Maker");
    EXPECT_EQ(d.orientation, 6);
}

// The APP1 and the last EOI are found byte by byte wherever they lie: behind any number of
// bytes rich in 0xFF (as entropy-coded data is), and before trailing 0xFF bytes.
TEST(ExifParser, App1AndEoiAreFoundWhereverTheyLie)
{
    const std::string good = tiffw::jpegWith({minimalSegment()});
    // A fixed seed gives the same junk on each run, so a failure at some k can be repeated.
    std::mt19937 rng(5);
    // Junk lengths 0 to 299 move the marker across every alignment a search in blocks of up to 256
    // bytes could have.
    for (size_t k = 0; k < 300; ++k) {
        std::string junk;
        for (size_t i = 0; i < k; ++i) {
            // At least about a third of the bytes are 0xFF, so the search meets many false starts
            // of a marker.
            unsigned char c = rng() % 3 == 0 ? 0xFF : static_cast<unsigned char>(rng());
            // FF E1 or FF D9 inside the junk would be a real APP1 or EOI and change the expected
            // result, so the second byte of such a pair becomes 0. Runs of FF stay, and one may
            // end right before the true marker.
            if (!junk.empty() && static_cast<unsigned char>(junk.back()) == 0xFF && (c == 0xE1 || c == 0xD9))
                c = 0x00;
            junk.push_back(static_cast<char>(c));
        }
        // Zero to four 0xFF bytes after the EOI. A search from the end has to step over them and
        // still find the FF D9 before them.
        const std::string trailing(k % 5, '\xFF');
        ExifData d;
        ASSERT_EQ(parseJpeg(good.substr(0, 2) + junk + good.substr(2) + trailing, d), ExifOk) << k;
        EXPECT_EQ(d.make, "Maker") << k;
        // The same junk and tail without an APP1. ExifNoData instead of ExifNotJpeg shows that the
        // EOI was found and that nothing in the junk passed for EXIF.
        EXPECT_EQ(parseJpeg(std::string("\xFF\xD8", 2) + junk + std::string("\xFF\xD9", 2) + trailing, d), ExifNoData)
            << k;
    }
}

TEST(ExifParser, SegmentHeaderCodes)
{
    const std::string seg = minimalSegment();
    // The cases go from the front of the segment inwards. The 13 bytes of "header only" are the 6
    // of the Exif name and 7 of the 8 in the TIFF header, so byte order and magic are intact but
    // the IFD0 offset lacks its last byte.
    struct Row {
        const char* name;
        std::string bytes;
        int rc;
    } rows[] = {
        {"empty", "", ExifNoData},
        {"five bytes", std::string("Exif\0", 5), ExifNoData},
        {"not Exif", "Exig" + seg.substr(4), ExifNoData},
        {"header only", seg.substr(0, 13), ExifCorrupt},
        {"MI", seg.substr(0, 6) + "MI" + seg.substr(8), ExifByteOrder},
        {"Motorola", minimalSegment(false), ExifOk},
    };
    for (const Row& r : rows) {
        ExifData d;
        EXPECT_EQ(parseSegment(r.bytes, d), r.rc) << r.name;
    }
    ExifData d;
    // A null pointer gives ExifNoData whatever length comes with it, here 100, so the pointer has
    // to be checked before the first read.
    EXPECT_EQ(d.parseExifSegment(nullptr, 100), ExifNoData);
    // Both orders go into one record in turn, so byteOrder must be set by each parse.
    ASSERT_EQ(parseSegment(minimalSegment(false), d), ExifOk);
    EXPECT_EQ(d.byteOrder, 0);
    EXPECT_EQ(d.orientation, 6);
    ASSERT_EQ(parseSegment(minimalSegment(true), d), ExifOk);
    EXPECT_EQ(d.byteOrder, 1);
}

// Structures that fail their checks end the parse with 1985; checks cannot wrap around.
TEST(ExifParser, StructureBoundsCannotWrap)
{
    for (bool intel : {true, false}) {
        Writer w(intel);
        w.ifd0.push_back(w.ascii(271, "Maker"));
        w.exif.push_back(w.shorts(34855, {200}));
        w.gps.push_back(w.raw(5, tiffw::BYTE, 1, std::string(1, '\1')));
        w.withIfd1 = true;
        const std::string seg = w.segment();
        // The written IFD0 table has two entries more than w.ifd0, the Exif and GPS pointers. With
        // one entry of our own, index 3 is the position just behind the table, where the link to
        // IFD1 is stored.
        const size_t ifd1Link = Writer::entryPos(w.ifd0Pos, w.ifd0.size() + 2);
        // The pointers follow our single entry at index 1 and 2. The value field starts 8 bytes
        // into an entry, after tag (2), type (2) and count (4).
        const size_t exifPtr = Writer::entryPos(w.ifd0Pos, 1) + 8;
        const size_t gpsPtr = Writer::entryPos(w.ifd0Pos, 2) + 8;

        // The untouched segment has to parse first. Otherwise the failures expected below could
        // come from a mistake in the structure itself.
        ExifData d;
        ASSERT_EQ(parseSegment(seg, d), ExifOk);
        ASSERT_EQ(d.isoSpeed, 200);
        ASSERT_EQ(d.gps.altitudeRef, 1);

        // The counter has 64 bits because a 32-bit one would wrap from 0xFFFFFFFF to 0 and the
        // loop would not end. The 16 offsets all lie so high that adding a few bytes overflows:
        // 0xFFFFFFFE plus the 2 bytes of an entry count is 0 in 32 bits, which would seem to fit.
        for (uint64_t off = 0xFFFFFFF0u; off <= 0xFFFFFFFFu; ++off) {
            const uint32_t v = uint32_t(off);
            std::string s = seg;
            // Position 10 is the IFD0 offset: 6 bytes of Exif name, then byte order and magic with
            // 2 each.
            w.put32(s, 10, v);
            EXPECT_EQ(parseSegment(s, d), ExifCorrupt) << "IFD0 at " << std::hex << v;
            s = seg;
            w.put32(s, ifd1Link, v);
            EXPECT_EQ(parseSegment(s, d), ExifCorrupt) << "IFD1 at " << std::hex << v;
            // A sub-IFD whose count does not fit is skipped, the rest still counts.
            s = seg;
            w.put32(s, exifPtr, v);
            EXPECT_EQ(parseSegment(s, d), ExifOk) << "Exif IFD at " << std::hex << v;
            // 0xFFFF is the cleared value, so nothing was read through the bad pointer, while Make
            // from IFD0 is kept.
            EXPECT_EQ(d.isoSpeed, 0xFFFF);
            EXPECT_EQ(d.make, "Maker");
            s = seg;
            w.put32(s, gpsPtr, v);
            EXPECT_EQ(parseSegment(s, d), ExifOk) << "GPS IFD at " << std::hex << v;
            EXPECT_EQ(d.gps.altitudeRef, 0);
        }
        // Entry counts of 0xFFFF: the table cannot fit.
        const std::pair<const char*, size_t> counts[] = {
            {"IFD0", w.ifd0Pos}, {"IFD1", w.ifd1Pos}, {"Exif", w.exifPos}, {"GPS", w.gpsPos}};
        // Here the IFD is reachable and its count reads well, but 65535 entries of 12 bytes need
        // 786420 bytes. That ends the parse for the Exif and GPS tables too, in contrast to a
        // sub-IFD pointer that leads outside.
        for (const auto& c : counts) {
            std::string s = seg;
            w.put16(s, c.second, 0xFFFF);
            EXPECT_EQ(parseSegment(s, d), ExifCorrupt) << c.first;
        }
        // IFD0 table cut by the end of the data.
        EXPECT_EQ(parseSegment(seg.substr(0, w.ifd1Pos - 1), d), ExifCorrupt);
    }
}

// An entry whose value lies outside the data is skipped; the parse goes on.
TEST(ExifParser, EntryValuesOutsideTheDataAreSkipped)
{
    Writer w;
    // Values longer than four bytes are stored elsewhere and reached by an offset, which this test
    // then bends. The 17 characters and their zero make 18 bytes.
    w.ifd0.push_back(w.ascii(271, "A long maker name"));
    w.ifd0.push_back(w.ascii(272, "Model"));
    w.exif.push_back(w.rationals(33437, {{28, 10}}));
    w.exif.push_back(w.shorts(34855, {400}));
    w.gps.push_back(w.rationals(2, {{10, 1}, {30, 1}, {0, 1}}));
    const std::string seg = w.segment();
    // Start of each entry. Adding 4 gives its count and adding 8 its value offset.
    const size_t makeField = Writer::entryPos(w.ifd0Pos, 0);
    const size_t fnumField = Writer::entryPos(w.exifPos, 0);
    const size_t latField = Writer::entryPos(w.gpsPos, 0);

    ExifData d;
    ASSERT_EQ(parseSegment(seg, d), ExifOk);
    ASSERT_EQ(d.make, "A long maker name");
    ASSERT_NEAR(d.gps.latitude, 10.5, 1e-9);

    // Value offsets (make, FNumber, latitude) at the end, one byte short of fitting, and at
    // the top of the 32-bit range.
    const uint32_t end = uint32_t(seg.size() - 6);   // TIFF offset of the end of the data
    // The second set leaves each value one byte too few: 17 of the 18 for Make, 7 of the 8 for
    // FNumber, 23 of the 24 for the three latitude rationals. An off-by-one in the bounds check
    // would show here.
    std::vector<std::array<uint32_t, 3>> offsets = {{end, end, end}, {end - 17, end - 7, end - 23}};
    for (uint64_t v = 0xFFFFFFF0u; v <= 0xFFFFFFFFu; ++v)
        offsets.push_back({uint32_t(v), uint32_t(v), uint32_t(v)});
    for (const auto& off : offsets) {
        std::string s = seg;
        // Three entries in three different IFDs are broken at once, while Model and ISO stay whole
        // behind the broken entries of their tables. Their values show that the walk went on.
        w.put32(s, makeField + 8, off[0]);
        w.put32(s, fnumField + 8, off[1]);
        w.put32(s, latField + 8, off[2]);
        ASSERT_EQ(parseSegment(s, d), ExifOk) << std::hex << off[0];
        EXPECT_EQ(d.make, "") << std::hex << off[0];
        EXPECT_EQ(d.fNumber, -1.0) << std::hex << off[1];
        EXPECT_EQ(d.gps.latitude, 0.0) << std::hex << off[2];
        EXPECT_EQ(d.model, "Model");
        EXPECT_EQ(d.isoSpeed, 400);
    }
    // Counts whose value size exceeds the data, also where count * size wraps in 32 bits.
    for (uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x20000001u, uint32_t(seg.size())}) {
        // A rational takes 8 bytes, so a count of 0x20000001 needs 0x100000008 bytes, which is 8
        // in 32 bits and would look like one fitting value. The last count, the segment's own
        // size, does not wrap but is too long from any offset behind the start.
        std::string s = seg;
        w.put32(s, makeField + 4, count);
        w.put32(s, fnumField + 4, count);
        ASSERT_EQ(parseSegment(s, d), ExifOk) << count;
        EXPECT_EQ(d.make, "");
        EXPECT_EQ(d.fNumber, -1.0);
    }
    // Tables whose last entry is cut by the end of the data: the walk stops cleanly.
    for (size_t cut = w.gpsPos; cut < seg.size(); ++cut)
        parseSegment(seg.substr(0, cut), d);
}

TEST(ExifParser, TagRows)
{
    // The whole set runs in both byte orders, so a value that is read without swapping fails in
    // one of them.
    for (bool intel : {true, false}) {
        Writer w(intel);
        w.ifd0.push_back(w.ascii(271, "Canon"));
        w.ifd0.push_back(w.ascii(272, std::string("Model\0F\0", 8), false));   // ends at the zero
        w.ifd0.push_back(w.ascii(305, "", false));          // zero-length text
        w.ifd0.push_back(w.shorts(258, {8, 8, 8}));
        w.ifd0.push_back(w.ascii(306, "2019:05:04 13:45:10"));
        // The orientation of IFD1 goes to thumbnailOrientation and leaves the main picture's
        // alone. Only the low 16 bits count: 0x00010003 gives 3.
        w.ifd1.push_back(w.longs(274, {0x00010003}, tiffw::SLONG));
        w.exif.push_back(w.rationals(33434, {{1, 250}}));
        w.exif.push_back(w.rationals(33437, {{56, 10}}));
        w.exif.push_back(w.shorts(34850, {2}));
        w.exif.push_back(w.shorts(34855, {1600}));
        // A signed type is needed for the numerator: read as unsigned, -1 would be 4294967295.
        w.exif.push_back(w.rationals(37380, {{-1, 3}}, tiffw::SRATIONAL));
        w.exif.push_back(w.rationals(37381, {{3, 0}}));              // denominator 0
        w.exif.push_back(w.shorts(37383, {5}));
        w.exif.push_back(w.longs(37384, {0x00070011}));               // low 16 bits
        w.exif.push_back(w.shorts(37385, {0x19}));
        w.exif.push_back(w.rationals(37386, {{500, 10}}));
        w.exif.push_back(w.shorts(40962, {4000}));
        w.exif.push_back(w.longs(40963, {3000}));
        w.exif.push_back(w.shorts(41987, {0xFFFF}, tiffw::SSHORT));   // zero-extended
        // The row holds focal length minimum and maximum and then f-stops. The fourth rational is
        // left out, so lensFStopMax has to keep its cleared -1.0 while the first three are taken.
        w.exif.push_back(w.rationals(42034, {{24, 1}, {70, 1}, {28, 10}}));
        w.exif.push_back(w.ascii(42036, "EF24-70mm f/2.8L"));
        w.exif.push_back(w.shorts(34855, {}));                         // no element: skipped
        ExifData d;
        ASSERT_EQ(parseSegment(w.segment(), d), ExifOk);
        EXPECT_EQ(d.make, "Canon");
        EXPECT_EQ(d.model, "Model");
        EXPECT_EQ(d.software, "");
        EXPECT_EQ(d.bitsPerSample, 8);
        EXPECT_EQ(d.dateTime, "2019:05:04 13:45:10");
        EXPECT_EQ(d.thumbnailOrientation, 3);
        EXPECT_DOUBLE_EQ(d.exposureTime, 0.004);
        EXPECT_DOUBLE_EQ(d.fNumber, 5.6);
        EXPECT_EQ(d.exposureProgram, 2);
        EXPECT_EQ(d.isoSpeed, 1600);
        EXPECT_NEAR(d.exposureBias, -1.0 / 3, 1e-12);
        // 3/0 must come out as 0.0, not as infinity.
        EXPECT_EQ(d.maxAperture, 0.0);
        EXPECT_EQ(d.meteringMode, 5);
        EXPECT_EQ(d.lightSource, 0x11);
        EXPECT_EQ(d.flash, 0x19);
        // Flash 0x19 is binary 11001: bits 1 and 2 give the return value 0, bits 3 and 4 the mode
        // 3.
        EXPECT_EQ(d.flashReturn, 0);
        EXPECT_EQ(d.flashMode, 3);
        EXPECT_DOUBLE_EQ(d.focalLength, 50.0);
        EXPECT_EQ(d.pixelXDimension, 4000u);
        EXPECT_EQ(d.pixelYDimension, 3000u);
        // Sign extension of the SSHORT would give 0xFFFFFFFF here.
        EXPECT_EQ(d.whiteBalance, 0xFFFFu);
        EXPECT_EQ(d.lens.lensFocalLengthMin, 24.0);
        EXPECT_EQ(d.lens.lensFocalLengthMax, 70.0);
        EXPECT_DOUBLE_EQ(d.lens.lensFStopMin, 2.8);
        EXPECT_EQ(d.lens.lensFStopMax, -1.0);
        EXPECT_EQ(d.lens.lensModel, "EF24-70mm f/2.8L");
    }
}

// Types a row does not accept leave the field at its cleared value.
TEST(ExifParser, TypesOutsideTheRowAreIgnored)
{
    Writer w;
    // Each field is complete in itself, with the right tag but a wrong type, and inExif tells
    // which table it belongs in. The FLOAT row holds the bits of 6.0, so a parser that converted
    // it would report a believable orientation.
    struct Row {
        const char* name;
        Writer::Field field;
        bool inExif;
    } rows[] = {
        {"Orientation FLOAT", Writer::raw(274, tiffw::FLOAT, 1, w.u32(0x40C00000)), false},
        {"Orientation LONG", w.longs(274, {6}), false},
        {"Orientation type 12", Writer::raw(274, 12, 1, w.u32(0)), false},
        {"Make SHORT", w.shorts(271, {65}), false},
        {"FNumber SRATIONAL", w.rationals(33437, {{28, 10}}, tiffw::SRATIONAL), true},
        {"ISO LONG", w.longs(34855, {100}), true},
        {"Flash BYTE", Writer::raw(37385, tiffw::BYTE, 1, "\x01"), true},
    };
    for (const Row& r : rows) {
        Writer t;
        (r.inExif ? t.exif : t.ifd0).push_back(r.field);
        // A good entry after the refused one. Software reads "sw" only if the walk goes on.
        t.ifd0.push_back(t.ascii(305, "sw"));
        ExifData d;
        ASSERT_EQ(parseSegment(t.segment(), d), ExifOk) << r.name;
        // Every row checks all the fields at their cleared values, which differ by field: 0, empty
        // text, -1.0 and 0xFFFF.
        EXPECT_EQ(d.orientation, 0) << r.name;
        EXPECT_EQ(d.make, "") << r.name;
        EXPECT_EQ(d.fNumber, -1.0) << r.name;
        EXPECT_EQ(d.isoSpeed, 0xFFFF) << r.name;
        EXPECT_EQ(d.flash, 0xFFFF) << r.name;
        EXPECT_EQ(d.software, "sw") << r.name;
    }
}

TEST(ExifParser, GpsRows)
{
    // The references decide the sign: S, W and altitude reference 1 make the value negative. Empty
    // ones leave it positive, and the reference character then reads '?'.
    struct Row {
        const char* latRef;
        const char* lonRef;
        uint8_t altRef;
        double lat, lon, alt;
    } rows[] = {
        {"N", "E", 0, 48.5, 2.25, 35.5},
        {"S", "W", 1, -48.5, -2.25, -35.5},
        {"", "", 0, 48.5, 2.25, 35.5},
    };
    for (const Row& r : rows) {
        Writer w(false);
        w.gps.push_back(w.ascii(1, r.latRef));
        // Degrees, minutes and seconds are added up: 48 + 30/60 + 0/3600 = 48.5. The longitude
        // below is 2 + 15/60 = 2.25 and the altitude 71/2 = 35.5.
        w.gps.push_back(w.rationals(2, {{48, 1}, {30, 1}, {0, 1}}));
        w.gps.push_back(w.ascii(3, r.lonRef));
        w.gps.push_back(w.rationals(4, {{2, 1}, {15, 1}, {0, 1}}));
        w.gps.push_back(Writer::raw(5, tiffw::BYTE, 1, std::string(1, char(r.altRef))));
        w.gps.push_back(w.rationals(6, {{71, 2}}));
        w.gps.push_back(w.rationals(11, {{5, 2}}));
        ExifData d;
        ASSERT_EQ(parseSegment(w.segment(), d), ExifOk);
        EXPECT_DOUBLE_EQ(d.gps.latitude, r.lat) << r.latRef;
        EXPECT_DOUBLE_EQ(d.gps.longitude, r.lon) << r.lonRef;
        EXPECT_DOUBLE_EQ(d.gps.altitude, r.alt);
        EXPECT_EQ(d.gps.latitudeRef, *r.latRef ? *r.latRef : '?');
        // The parts are kept besides the sum, without the sign.
        EXPECT_EQ(d.gps.latitudeMinutes, 30.0);
        EXPECT_EQ(d.gps.gpsPrecision, 2.5);
    }
}

TEST(ExifParser, ThumbnailPositionCountsFromTheFile)
{
    Writer w;
    w.ifd0.push_back(w.ascii(271, "M"));
    w.thumbnail = std::string("\xFF\xD8thumb\xFF\xD9", 9);
    const std::string seg = w.segment();
    ExifData d;
    ASSERT_EQ(parseSegment(seg, d), ExifOk);
    // A bare segment counts as a file that starts at its "Exif" name, so the position includes
    // those 6 bytes.
    EXPECT_EQ(d.thumbnailOffset, w.thumbnailPos);
    EXPECT_EQ(d.thumbnailLength, 9u);

    // After an APP0 segment of 16 bytes the APP1 payload starts at 2 + 18 + 4.
    std::string app0("\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
    std::string file = tiffw::jpegWith({seg});
    // Goes in right behind the SOI and pushes the APP1 back by 18 bytes.
    file.insert(2, app0);
    ASSERT_EQ(parseJpeg(file, d), ExifOk);
    EXPECT_EQ(d.thumbnailOffset, w.thumbnailPos + 24);
    // Cuts the thumbnail out of the file itself, which proves the offset against the bytes and not
    // just against a sum.
    EXPECT_EQ(file.substr(d.thumbnailOffset, 9), w.thumbnail);

    // An offset whose file position does not fit 32 bits is no offset at all.
    std::string s = seg;
    const size_t field513 = Writer::entryPos(w.ifd1Pos, 0) + 8;
    // In a bare segment 6 is added to the TIFF offset: 0xFFFFFFFB + 6 = 0x100000001, one bit too
    // many.
    w.put32(s, field513, 0xFFFFFFFBu);
    ASSERT_EQ(parseSegment(s, d), ExifOk);
    EXPECT_EQ(d.thumbnailOffset, ExifData::NoOffset);
    // This one would fit in a bare segment, as 0xFFFFFFFB. In a file, 2 bytes of SOI and 4 of
    // marker and length come on top: 0xFFFFFFF5 + 12 = 0x100000001. The check therefore has to be
    // made on the full sum.
    w.put32(s, field513, 0xFFFFFFF5u);
    ASSERT_EQ(parseJpeg(tiffw::jpegWith({s}), d), ExifOk);
    EXPECT_EQ(d.thumbnailOffset, ExifData::NoOffset);
}
