// Every JPEG of the shared corpus's exif/ and orientation/ folders against the peers'
// readings in expected/exif.tsv (exiv2 and exiftool). A field that differs must be listed
// below with its cause; a listed difference that no longer occurs fails too, so the list
// stays true.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <cmath>
#include <map>
#include <set>

#include "backends/ExifData.h"
#include "backends/PhotoMetadata.h"
#include "platform/com/com.h"
#include "tests/common/fresh_machine.h"

namespace {

// file -> field -> cause.
const std::map<std::string, std::map<std::string, std::string>> kKnown = {
    {"exif/ianare-tests/30-type_error.jpg",
     {{"Flash", "IFD0 ExifOffset is stored as ASCII: the peers do not follow it, the pointer row "
                "takes the value field whatever the type (the sub-IFD is valid)"},
      {"PixelXDimension", "same sub-IFD; its 3872 x 2403 is the picture's real size"},
      {"PixelYDimension", "same sub-IFD; its 3872 x 2403 is the picture's real size"}}},
    {"exif/pillow/exif-72dpi-int.jpg",
     {{"PixelXDimension", "stored as SLONG, a type EXIF does not allow here; the row takes LONG "
                          "and SHORT, the peers any integer"},
      {"PixelYDimension", "stored as SLONG (as PixelXDimension)"}}},
    {"exif/pillow/hopper_bad_exif.jpg",
     {{"ByteOrder", "IFD0's table runs past the EXIF block, so the parse ends with 1985 and "
                    "nothing is kept (exiftool also rejects IFD0, exiv2 reads the entries that fit)"},
      {"Orientation", "same 1985 (exiftool: absent too; the value is exiv2's)"},
      {"PixelXDimension", "same 1985 (exiftool: absent too; the value is exiv2's)"},
      {"PixelYDimension", "same 1985 (exiftool: absent too; the value is exiv2's)"}}},
};

struct Ours {
    int rc = -1;
    PhotoMetadata* m = nullptr;
    ExifData exif;
};

// The tolerance is relative above 1 and absolute below it: 0.04 for an expected 4000, but 1e-5 for
// an expected 0.008.
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(b));
}

// Turns the EXIF form "2021:03:04 05:06:07" into "2021-03-04 05:06:07"; the colons of the time
// stay. A text that does not split into exactly two parts at blanks, the empty one included, comes
// back unchanged.
QString reformat(const QString& stored)
{
    QStringList parts = stored.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return stored;
    return parts[0].replace(QLatin1Char(':'), QLatin1Char('-')) + QLatin1Char(' ') + parts[1];
}

// Our value of one column, in the peer's notation ("" = not stated).
QString ourValue(const QString& column, const PhotoMetadata& m, const ExifData& e, bool ok,
                 const QString& expected)
{
    // All bits set is the "not stated" value of the integer fields. It becomes an empty string, as
    // does any field after a failed read, to match a blank cell of the table.
    auto u16 = [&](quint16 v) { return !ok || v == 0xFFFF ? QString() : QString::number(v); };
    auto u32 = [&](quint32 v) { return !ok || v == 0xFFFFFFFFu ? QString() : QString::number(v); };
    auto real = [&](float v) {
        if (!ok)
            return QString();
        // Same number as the peer's (relative 1e-5): answer in its spelling. -1.0 is also the
        // "not stated" value, so it counts as absent only when the peers have nothing.
        if (!expected.isEmpty() && near(v, expected.toDouble()))
            return expected;
        return v == -1.0f ? QString() : QString::number(double(v), 'g', 10);
    };
    // Both peers drop the blanks cameras pad fixed-width texts with; we keep the stored text.
    auto text = [&](const QString& v) {
        if (!ok)
            return QString();
        QString t = v;
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return t;
    };
    // Only the value 1 is reported as II; anything else counts as MM.
    if (column == "ByteOrder")
        return !ok ? QString() : e.byteOrder == 1 ? "II" : "MM";
    // 0 can mean a missing tag or a stored 0. It is treated as absent only if the peers have
    // nothing; if they list 0, "0" is returned and matches.
    if (column == "Orientation")
        return !ok || (m.orientation == 0 && expected.isEmpty()) ? QString() : QString::number(m.orientation);
    if (column == "Make") return text(m.make);
    if (column == "Model") return text(m.model);
    if (column == "DateTime") return text(m.dateTime);
    if (column == "ExposureTime") return real(m.exposureTime);
    if (column == "FNumber") return real(m.aperture);
    if (column == "ISO") return u16(m.isoSpeed);
    if (column == "FocalLength") return real(m.focalLength);
    if (column == "ExposureBiasValue") return real(m.exposureCompensation);
    if (column == "Flash") return u16(m.flash);
    if (column == "WhiteBalance") return u32(m.whiteBalance);
    if (column == "MeteringMode") return u16(m.meteringMode);
    if (column == "LightSource") return u16(m.lightSource);
    if (column == "ExposureProgram") return u16(m.exposureProgram);
    if (column == "PixelXDimension") return u32(m.width);
    if (column == "PixelYDimension") return u32(m.height);
    if (column == "LensModel") return text(m.lensModel);
    if (column == "ThumbOrientation") return !ok || m.thumbnailOrientation == 0 ? QString() : QString::number(m.thumbnailOrientation);
    // Thumbnail length and offset come from the separate ExifData parse, yet they are blanked when
    // the PhotoMetadata read failed.
    if (column == "ThumbLength") return u32(e.thumbnailLength);
    if (column == "ThumbOffsetInFile") return u32(e.thumbnailOffset);
    // Unlike the other columns, a failed read gives "no" here and not a blank. The size is part of
    // the answer, so a thumbnail of the wrong dimensions differs as well.
    if (column == "Thumbnail")
        return !ok || m.thumbnail().isNull() ? QStringLiteral("no")
                                           : QStringLiteral("yes %1x%2").arg(m.thumbnail().width()).arg(m.thumbnail().height());
    // A column this function does not know yields a value that will not match ordinary cells, so
    // an added column shows up as a failure instead of being passed over.
    return QStringLiteral("?");
}

} // namespace

TEST(ExifPeers, CorpusMatchesExiv2AndExiftool)
{
    ASSERT_TRUE(testenv::corpusAvailable()) << "no corpus at " << testenv::corpusDir();
    const QString root = QString::fromStdString(testenv::corpusDir());
    QFile tsv(root + "/expected/exif.tsv");
    ASSERT_TRUE(tsv.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&tsv);
    in.setCodec("UTF-8");
    const QStringList header = in.readLine().split('\t');

    ASSERT_EQ(com::CoInitialize(nullptr), com::S_OK);   // the thumbnail needs COM
    // Collects each listed difference that really occurred; the check after the loop needs it to
    // find entries of kKnown that have gone stale.
    std::set<std::pair<std::string, std::string>> seen;
    int files = 0, compared = 0;
    while (!in.atEnd()) {
        const QStringList row = in.readLine().split('\t');
        // Skips short lines, such as a blank one at the end, before they are counted or indexed by
        // column.
        if (row.size() < header.size())
            continue;
        const std::string file = row[0].toStdString();
        ++files;
        PhotoMetadata m;
        ASSERT_TRUE(m.setFile(root + "/" + row[0])) << file;
        const int rc = m.read();
        const bool ok = rc == 0;
        QFile f(root + "/" + row[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // A second parse over the whole file, because byte order and the thumbnail's place are
        // read from ExifData and not from PhotoMetadata.
        ExifData e;
        e.parseJpeg(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));

        for (int c = 1; c < header.size(); ++c) {
            const QString column = header[c];
            if (column == "disagreements")
                continue;
            QString expected = row[c];
            // The table's date is brought into the dashed form in which PhotoMetadata's text is
            // compared.
            if (column == "DateTime")
                expected = reformat(expected);
            // Any remark after "no" is dropped, while a "yes" cell keeps its width and height for
            // the comparison.
            if (column == "Thumbnail" && expected.startsWith("no"))
                expected = "no";
            const QString ours = ourValue(column, m, e, ok, expected);
            ++compared;
            if (ours == expected)
                continue;
            const auto known = kKnown.find(file);
            // A listed entry excuses the field whatever the two values are; only the fact that
            // they differ is recorded.
            if (known != kKnown.end() && known->second.count(column.toStdString())) {
                seen.insert({file, column.toStdString()});
                continue;
            }
            // ADD_FAILURE does not end the test, so one run reports all unlisted differences.
            ADD_FAILURE() << file << " " << column.toStdString() << ": peers '"
                          << expected.toStdString() << "', ours '" << ours.toStdString()
                          << "' (read " << rc << ")";
        }
    }
    // Balances CoInitialize. Each PhotoMetadata is local to the loop body, so all of them are
    // destroyed by this point.
    com::CoUninitialize();
    // Guards against a truncated or nearly empty table, which would otherwise pass with little
    // compared.
    EXPECT_GE(files, 75);
    // The reverse check: an entry whose field now agrees, or whose file has left the table, was
    // never put into seen and fails here.
    for (const auto& f : kKnown)
        for (const auto& c : f.second)
            EXPECT_TRUE(seen.count({f.first, c.first})) << "no longer differs: " << f.first << " " << c.first;
    RecordProperty("compared", compared);
}
