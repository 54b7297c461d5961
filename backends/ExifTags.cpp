// The tag table of IFD0, IFD1 and the Exif sub-IFD: which tag, in which IFD and of which
// types, fills which field of ExifData. Entries of another type are skipped.
#include "backends/ExifData.h"
#include "backends/ExifEntry.h"

#include <algorithm>
#include <iterator>

namespace exif {

namespace {

// Fills ExifData from decoded entries by table lookup. applyTag searches kRows for the entry's IFD
// and tag, tests the entry's type against the row's mask, and calls the row's function, which
// reads through the Entry accessors and stores into the record. An entry with no row or an
// unlisted type leaves the record as it was. Entries must have passed decodeEntry first, since the
// accessors depend on the range it sets.
constexpr uint16_t bit(uint16_t type) { return type < 16 ? uint16_t(1u << type) : 0; }
// A mask has one bit per type number: Short (3) gives 8 and Long (4) gives 16, so a row that takes
// both holds 24.
constexpr uint16_t AsciiT = bit(Ascii);
constexpr uint16_t ShortT = bit(Short);
constexpr uint16_t LongT = bit(Long);
constexpr uint16_t RationalT = bit(Rational);
constexpr uint16_t AnyRationalT = bit(Rational) | bit(SRational);

using Apply = void (*)(ExifData&, const Entry&);

// Tag numbers are matched together with the IFD, because one tag can fill different fields: 274
// sets orientation from IFD0 but thumbnailOrientation from IFD1. As apply is a plain function
// pointer, the lambdas in the table cannot capture anything.
struct TagRow {
    Ifd ifd;
    uint16_t tag;
    uint16_t types;
    Apply apply;
};

// Drops the upper half of a 32-bit element: a LONG of 70000 is stored as 4464.
uint16_t low16(const Entry& e) { return uint16_t(e.element(0)); }

// The IFD1 thumbnail position, counted from the start of the segment. An offset whose
// position does not fit the 32-bit field (the file would be beyond 4 GiB) is no offset.
void setThumbnailOffset(ExifData& d, const Entry& e)
{
    // The sum needs 64 bits: in 32 bits an offset of 0xFFFFFFFF plus 6 would wrap to 5 and pass
    // the check below.
    const uint64_t pos = uint64_t(e.element(0)) + TiffBase;
    if (pos < ExifData::NoOffset)
        d.thumbnailOffset = uint32_t(pos);
}

void setFlash(ExifData& d, const Entry& e)
{
    const uint16_t v = low16(e);
    d.flash = v;
    // Bits 1-2 and bits 3-4 are split out of the full value: 13 (binary 01101) gives flashReturn 2
    // and flashMode 1.
    d.flashReturn = (v >> 1) & 3;
    d.flashMode = (v >> 3) & 3;
}

void setLensRange(ExifData& d, const Entry& e)
{
    // The order here is the order of the pairs in the value, so it must not be rearranged: both
    // focal lengths come first, then both f-stops.
    double* targets[] = {&d.lens.lensFocalLengthMin, &d.lens.lensFocalLengthMax,
                         &d.lens.lensFStopMin, &d.lens.lensFStopMax};
    // Extra pairs are ignored, and missing ones leave their targets untouched: with a count of 2
    // the f-stops keep their earlier values, -1.0 in a cleared record.
    const uint32_t n = std::min<uint32_t>(e.count, 4);
    for (uint32_t i = 0; i < n; ++i)
        *targets[i] = e.rational(i);
}

// Keep one row per IFD and tag: the search stops at the first match, so a second row for the same
// pair would never run. Otherwise the order of rows has no effect.
const TagRow kRows[] = {
    {Ifd::Zero, 258, ShortT, [](ExifData& d, const Entry& e) { d.bitsPerSample = low16(e); }},
    {Ifd::Zero, 270, AsciiT, [](ExifData& d, const Entry& e) { d.imageDescription = e.ascii(); }},
    {Ifd::Zero, 271, AsciiT, [](ExifData& d, const Entry& e) { d.make = e.ascii(); }},
    {Ifd::Zero, 272, AsciiT, [](ExifData& d, const Entry& e) { d.model = e.ascii(); }},
    {Ifd::Zero, 274, ShortT | bit(SLong), [](ExifData& d, const Entry& e) { d.orientation = low16(e); }},
    {Ifd::Zero, 305, AsciiT, [](ExifData& d, const Entry& e) { d.software = e.ascii(); }},
    {Ifd::Zero, 306, AsciiT, [](ExifData& d, const Entry& e) { d.dateTime = e.ascii(); }},
    {Ifd::Zero, 33432, AsciiT, [](ExifData& d, const Entry& e) { d.rightsNotice = e.ascii(); }},

    {Ifd::One, 274, ShortT | bit(SLong), [](ExifData& d, const Entry& e) { d.thumbnailOrientation = low16(e); }},
    {Ifd::One, 513, LongT, setThumbnailOffset},
    {Ifd::One, 514, LongT, [](ExifData& d, const Entry& e) { d.thumbnailLength = e.element(0); }},

    {Ifd::Exif, 33434, AnyRationalT, [](ExifData& d, const Entry& e) { d.exposureTime = e.rational(0); }},
    {Ifd::Exif, 33437, RationalT, [](ExifData& d, const Entry& e) { d.fNumber = e.rational(0); }},
    {Ifd::Exif, 34850, ShortT, [](ExifData& d, const Entry& e) { d.exposureProgram = low16(e); }},
    {Ifd::Exif, 34855, ShortT, [](ExifData& d, const Entry& e) { d.isoSpeed = low16(e); }},
    {Ifd::Exif, 36867, AsciiT, [](ExifData& d, const Entry& e) { d.dateTimeOriginal = e.ascii(); }},
    {Ifd::Exif, 36868, AsciiT, [](ExifData& d, const Entry& e) { d.dateTimeDigitized = e.ascii(); }},
    {Ifd::Exif, 37377, RationalT, [](ExifData& d, const Entry& e) { d.shutterSpeed = e.rational(0); }},
    {Ifd::Exif, 37379, RationalT, [](ExifData& d, const Entry& e) { d.brightness = e.rational(0); }},
    {Ifd::Exif, 37380, AnyRationalT, [](ExifData& d, const Entry& e) { d.exposureBias = e.rational(0); }},
    {Ifd::Exif, 37381, RationalT, [](ExifData& d, const Entry& e) { d.maxAperture = e.rational(0); }},
    {Ifd::Exif, 37382, RationalT, [](ExifData& d, const Entry& e) { d.subjectDistance = e.rational(0); }},
    {Ifd::Exif, 37383, ShortT, [](ExifData& d, const Entry& e) { d.meteringMode = low16(e); }},
    {Ifd::Exif, 37384, ShortT | LongT, [](ExifData& d, const Entry& e) { d.lightSource = low16(e); }},
    {Ifd::Exif, 37385, ShortT, setFlash},
    {Ifd::Exif, 37386, RationalT, [](ExifData& d, const Entry& e) { d.focalLength = e.rational(0); }},
    {Ifd::Exif, 37521, AsciiT, [](ExifData& d, const Entry& e) { d.subSecTimeOriginal = e.ascii(); }},
    {Ifd::Exif, 40962, LongT | ShortT, [](ExifData& d, const Entry& e) { d.pixelXDimension = e.element(0); }},
    {Ifd::Exif, 40963, LongT | ShortT, [](ExifData& d, const Entry& e) { d.pixelYDimension = e.element(0); }},
    {Ifd::Exif, 41486, RationalT, [](ExifData& d, const Entry& e) { d.lens.focalPlaneXResolution = e.rational(0); }},
    {Ifd::Exif, 41487, RationalT, [](ExifData& d, const Entry& e) { d.lens.focalPlaneYResolution = e.rational(0); }},
    {Ifd::Exif, 41488, ShortT, [](ExifData& d, const Entry& e) { d.lens.focalPlaneResolutionUnit = low16(e); }},
    {Ifd::Exif, 41987, ShortT | bit(SShort), [](ExifData& d, const Entry& e) { d.whiteBalance = low16(e); }},
    {Ifd::Exif, 41989, ShortT, [](ExifData& d, const Entry& e) { d.focalLength35mm = low16(e); }},
    {Ifd::Exif, 42034, RationalT, setLensRange},
    {Ifd::Exif, 42035, AsciiT, [](ExifData& d, const Entry& e) { d.lens.lensMake = e.ascii(); }},
    {Ifd::Exif, 42036, AsciiT, [](ExifData& d, const Entry& e) { d.lens.lensModel = e.ascii(); }},
};

} // namespace

void applyTag(ExifData& d, Ifd ifd, const Entry& e)
{
    for (const TagRow& row : kRows) {
        if (row.ifd != ifd || row.tag != e.tag)
            continue;
        // For example, tag 34855 stored as LONG has bit 16 against a mask of 8, so isoSpeed stays
        // at 0xFFFF.
        if (!(row.types & bit(e.type)))
            return;
        // Numbers need at least one element; a zero-length text is an empty text.
        if (e.type != Ascii && e.count == 0)
            return;
        // Nothing records that a tag was already seen, so when an IFD repeats a tag, the later
        // entry overwrites the earlier.
        row.apply(d, e);
        return;
    }
}

} // namespace exif
