// The HEIF box walk to the primary item's size, turn and EXIF item: built files with the boxes
// that matter (ispe, clap, irot, an EXIF item by iloc), and damaged ones that must give
// nothing outside the file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <cstdint>

#include "backends/ExifContainers.h"

namespace {

QByteArray be(uint64_t v, int n)
{
    QByteArray out;
    for (int i = n - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray box(const char* type, const QByteArray& payload)
{
    return be(uint64_t(payload.size()) + 8, 4) + QByteArray(type, 4) + payload;
}

QByteArray fullBox(const char* type, int version, const QByteArray& payload)
{
    return box(type, be(uint64_t(version), 1) + be(0, 3) + payload);
}

struct Parts {
    bool clap = false;
    int irot = -1;
    bool exif = true;
};

// ftyp, meta (pitm 1, iinf with item 1 "hvc1" and item 2 "Exif", iloc of item 2, iprp with
// ispe 452x462 [clap 451x461] [irot]), mdat holding the EXIF item.
QByteArray heif(const Parts& p)
{
    const QByteArray exifItem = be(6, 4) + QByteArray("Exif\0\0", 6) + QByteArray("MM\0*\0\0\0\x08", 8);
    QByteArray infe = fullBox("infe", 2, be(1, 2) + be(0, 2) + QByteArray("hvc1") + QByteArray(1, '\0'));
    if (p.exif)
        infe += fullBox("infe", 2, be(2, 2) + be(0, 2) + QByteArray("Exif") + QByteArray(1, '\0'));
    const QByteArray iinf = fullBox("iinf", 0, be(p.exif ? 2 : 1, 2) + infe);
    QByteArray props = fullBox("ispe", 0, be(452, 4) + be(462, 4));
    QByteArray assoc = QByteArray(1, char(0x81));
    int count = 1;
    if (p.clap) {
        props += box("clap", be(451, 4) + be(1, 4) + be(461, 4) + be(1, 4) + be(0, 4) + be(1, 4) + be(0, 4) + be(1, 4));
        assoc.append(char(0x80 | (count + 1)));
        ++count;
    }
    if (p.irot >= 0) {
        props += box("irot", be(uint64_t(p.irot), 1));
        assoc.append(char(0x80 | (count + 1)));
        ++count;
    }
    const QByteArray ipma = fullBox("ipma", 0, be(1, 4) + be(1, 2) + be(uint64_t(count), 1) + assoc);
    const QByteArray iprp = box("iprp", box("ipco", props) + ipma);
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + be(0, 4) + QByteArray("mif1heic"));
    // iloc version 1: offset 4, length 4, base 0, index 0; one item, one extent.
    auto meta = [&](uint64_t exifAt) {
        const QByteArray iloc = fullBox("iloc", 1, be(0x44, 1) + be(0x00, 1) + be(1, 2) + be(2, 2) + be(0, 2) + be(0, 2) +
                                                        be(1, 2) + be(exifAt, 4) + be(uint64_t(exifItem.size()), 4));
        return fullBox("meta", 0, fullBox("hdlr", 0, be(0, 4) + QByteArray("pict") + QByteArray(13, '\0')) +
                                      fullBox("pitm", 0, be(1, 2)) + iinf + iloc + iprp);
    };
    const int front = ftyp.size() + meta(0).size() + 8; // the EXIF item opens mdat
    return ftyp + meta(uint64_t(front)) + box("mdat", exifItem);
}

} // namespace

TEST(HeifBoxes, SizeAsShownTurnAndExifItem)
{
    const struct {
        const char* name;
        Parts parts;
        uint32_t width, height;
        int turns;
    } rows[] = {
        {"stored size", {false, -1, true}, 452, 462, 0},
        {"clean aperture", {true, -1, true}, 451, 461, 0},
        {"turned a quarter", {false, 1, true}, 462, 452, 1},
        {"cut, then turned three quarters", {true, 3, true}, 461, 451, 3},
        {"half a turn keeps the size", {false, 2, false}, 452, 462, 2},
    };
    for (const auto& r : rows) {
        const QByteArray file = heif(r.parts);
        HeifFacts f;
        ASSERT_TRUE(readHeifFacts(reinterpret_cast<const unsigned char*>(file.constData()), size_t(file.size()), &f))
            << r.name;
        EXPECT_TRUE(f.hasSize) << r.name;
        EXPECT_EQ(f.width, r.width) << r.name;
        EXPECT_EQ(f.height, r.height) << r.name;
        EXPECT_EQ(f.turns, r.turns) << r.name;
        EXPECT_EQ(f.hasExif, r.parts.exif) << r.name;
        if (f.hasExif) {
            ASSERT_LE(f.exifOffset + f.exifLength, size_t(file.size())) << r.name;
            EXPECT_EQ(file.mid(int(f.exifOffset), 4), QByteArray("MM\0*", 4)) << r.name;
        }
    }
}

// Every prefix of a good file and files with a box claiming more than there is give no EXIF
// block outside the bytes (and no crash under the sanitizers of the fuzz tree).
TEST(HeifBoxes, DamagedBoxesStayInsideTheFile)
{
    const QByteArray good = heif({true, 1, true});
    for (int n = 0; n < good.size(); ++n) {
        const QByteArray cut = good.left(n);
        HeifFacts f;
        readHeifFacts(reinterpret_cast<const unsigned char*>(cut.constData()), size_t(cut.size()), &f);
        if (f.hasExif) {
            EXPECT_LE(f.exifOffset + f.exifLength, size_t(n)) << n;
        }
    }
    QByteArray huge = good;
    huge.replace(good.indexOf("meta") - 4, 4, be(0xFFFFFFF0u, 4));
    HeifFacts f;
    EXPECT_FALSE(readHeifFacts(reinterpret_cast<const unsigned char*>(huge.constData()), size_t(huge.size()), &f));
    QByteArray notHeif = good;
    notHeif.replace(4, 4, QByteArray("free"));
    EXPECT_FALSE(readHeifFacts(reinterpret_cast<const unsigned char*>(notHeif.constData()), size_t(notHeif.size()), &f));
}
