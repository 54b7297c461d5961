// The EXIF record: clearing it, finding the EXIF segment of a JPEG file and walking the TIFF
// structure of the segment. The tag rows are in ExifTags.cpp, the GPS rows in ExifGps.cpp.
#include "backends/ExifData.h"

#include <cstring>

#include "backends/ExifEntry.h"
#include "platform/wic/byte_scan.h"

using exif::Bytes;
using exif::Entry;
using exif::Ifd;

std::string exifErrorText(int code)
{
    switch (code) {
    case ExifOk:
        return "no failure";
    case ExifNotJpeg:
        return "not a JPEG";
    case ExifNoData:
        return "no EXIF data";
    case ExifByteOrder:
        return "corrupt EXIF data (unknown byte order)";
    case ExifCorrupt:
        return "corrupt EXIF data (a table lies outside the block)";
    default:
        return "EXIF result " + std::to_string(code);
    }
}

void ExifData::clear()
{
    *this = ExifData();
}

namespace {

const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// Decodes the count entries of one IFD table at first and applies the rows of ifd to them.
void decodeTable(ExifData& d, const Bytes& b, uint64_t first, uint32_t count, Ifd ifd,
                 uint32_t* exifPointer = nullptr, uint32_t* gpsPointer = nullptr)
{
    for (uint32_t k = 0; k < count; ++k) {
        Entry e;
        if (!readEntry(b, size_t(first + uint64_t(k) * 12), e))
            continue;
        // The sub-IFD pointers take the raw value field, whatever the entry's type.
        if (ifd == Ifd::Zero && e.tag == 34665 && exifPointer) {
            *exifPointer = e.raw;
            continue;
        }
        if (ifd == Ifd::Zero && e.tag == 34853 && gpsPointer) {
            *gpsPointer = e.raw;
            continue;
        }
        if (decodeEntry(b, e))
            exif::applyTag(d, ifd, e);
    }
}

// A sub-IFD at position x (entry count at x, entries from x + 2, a 4-byte link after them).
// Missing when its count does not fit; corrupt when the table does not.
enum class SubIfd { Missing, Ok, Corrupt };
SubIfd subIfdTable(const Bytes& b, uint64_t x, uint32_t& count)
{
    if (x + 4 > b.length)
        return SubIfd::Missing;
    count = b.u16(size_t(x));
    if (x + 6 + uint64_t(count) * 12 > b.length)
        return SubIfd::Corrupt;
    return SubIfd::Ok;
}

} // namespace

int ExifData::parseExifSegment(const unsigned char* data, size_t length)
{
    if (!data || length < 6 || std::memcmp(data, kExifHeader, 6) != 0)
        return ExifNoData;
    if (length < 14)
        return ExifCorrupt;
    Bytes b;
    b.data = data;
    b.length = length;
    if (data[6] == 'I' && data[7] == 'I')
        b.intel = true;
    else if (data[6] == 'M' && data[7] == 'M')
        b.intel = false;
    else
        return ExifByteOrder;
    byteOrder = b.intel ? 1 : 0;
    if (b.u16(8) != 42)
        return ExifCorrupt;

    // IFD0.
    const uint64_t d = b.u32(10);
    if (!(d + 6 < length && d + 8 <= length))
        return ExifCorrupt;
    const uint32_t n = b.u16(size_t(d + 6));
    if (d + 12 + uint64_t(n) * 12 > length)
        return ExifCorrupt;
    // A pointer of 0xFFFFFFFF could never lie inside the data, so it doubles as "absent".
    uint32_t exifPointer = 0xFFFFFFFFu, gpsPointer = 0xFFFFFFFFu;
    decodeTable(*this, b, d + 8, n, Ifd::Zero, &exifPointer, &gpsPointer);
    const bool hasExif = exifPointer != 0xFFFFFFFFu;
    const bool hasGps = gpsPointer != 0xFFFFFFFFu;

    // IFD1: only the first link is followed.
    const uint64_t g = b.u32(size_t(d + 8 + uint64_t(n) * 12));
    if (g != 0) {
        if (g + 8 > length)
            return ExifCorrupt;
        const uint32_t c = b.u16(size_t(g + 6));
        if (g + 12 + uint64_t(c) * 12 > length)
            return ExifCorrupt;
        decodeTable(*this, b, g + 8, c, Ifd::One);
    }

    // The Exif sub-IFD.
    if (hasExif) {
        const uint64_t x = uint64_t(exifPointer) + exif::TiffBase;
        uint32_t m = 0;
        switch (subIfdTable(b, x, m)) {
        case SubIfd::Corrupt: return ExifCorrupt;
        case SubIfd::Ok: decodeTable(*this, b, x + 2, m, Ifd::Exif); break;
        case SubIfd::Missing: break;
        }
    }

    // The GPS sub-IFD: entries are applied from their raw value fields.
    if (hasGps) {
        const uint64_t y = uint64_t(gpsPointer) + exif::TiffBase;
        uint32_t m = 0;
        switch (subIfdTable(b, y, m)) {
        case SubIfd::Corrupt: return ExifCorrupt;
        case SubIfd::Ok:
            for (uint32_t k = 0; k < m; ++k) {
                Entry e;
                if (readEntry(b, size_t(y + 2 + uint64_t(k) * 12), e))
                    exif::applyGpsTag(*this, b, e);
            }
            break;
        case SubIfd::Missing: break;
        }
    }
    return ExifOk;
}

int ExifData::parseJpeg(const unsigned char* data, size_t length)
{
    if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return ExifNotJpeg;
    // The data ends right after the last EOI marker.
    size_t end = 0;
    for (size_t limit = length - 1; limit > 1;) {
        // The last 0xFF in data[1 .. limit), then the byte after it.
        const void* ff = memrchr(data + 1, 0xFF, limit - 1);
        if (!ff)
            break;
        const size_t p = size_t(static_cast<const unsigned char*>(ff) - data);
        if (data[p + 1] == 0xD9) {
            end = p + 2;
            break;
        }
        limit = p;
    }
    if (end == 0)
        return ExifNotJpeg;
    length = end;
    clear();

    // The APP1 marker is searched byte by byte, not segment by segment (a SIMD pair search,
    // which matters in a file without one: the search then runs to the end of a large
    // picture's data). An APP1 segment that is not EXIF (XMP is the usual one) does not end
    // the search: the EXIF segment may follow it.
    size_t from = 0;
    for (;;) {
        size_t i = from + wic::findBytePair(data + from, length - from, 0xFF, 0xE1);
        if (i >= length)
            i = length - 1;
        if (uint64_t(i) + 4 > length)
            return ExifNoData;
        const uint64_t segment = (uint32_t(data[i + 2]) << 8) | data[i + 3];
        if (uint64_t(i) + 2 + segment > length || segment < 16)
            return ExifCorrupt;
        if (std::memcmp(data + i + 4, kExifHeader, 6) != 0) {
            from = i + 2;
            continue;
        }
        const int rc = parseExifSegment(data + i + 4, length - (i + 4));
        if (thumbnailOffset != NoOffset) {
            const uint64_t pos = uint64_t(thumbnailOffset) + i + 4;
            thumbnailOffset = pos < NoOffset ? uint32_t(pos) : NoOffset;
        }
        return rc;
    }
}
