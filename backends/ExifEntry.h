// One 12-byte IFD entry of an EXIF block and the byte-order aware reads behind it. Private
// to the EXIF parser (ExifData.cpp, ExifEntry.cpp, ExifTags.cpp, ExifGps.cpp).
//
// Every position is a size_t below the data length and every bound is computed in 64 bits
// from 32-bit file values, so no check can wrap around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ExifData;

namespace exif {

enum Type : uint16_t {
    Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7,
    SShort = 8, SLong = 9, SRational = 10,
};

enum class Ifd { Zero, One, Exif };

// TIFF offsets count from the TIFF header, which follows the six bytes "Exif\0\0".
constexpr uint64_t TiffBase = 6;

struct Bytes {
    const unsigned char* data = nullptr;
    size_t length = 0;
    bool intel = true;

    // Whether [pos, pos + size) lies inside the data.
    bool holds(uint64_t pos, uint64_t size) const
    {
        return pos <= length && size <= length - pos;
    }
    // Callers check holds(p, 2) / holds(p, 4) first.
    uint16_t u16(size_t p) const
    {
        return intel ? uint16_t(data[p] | (data[p + 1] << 8))
                     : uint16_t((data[p] << 8) | data[p + 1]);
    }
    uint32_t u32(size_t p) const
    {
        return intel ? uint32_t(data[p]) | (uint32_t(data[p + 1]) << 8) |
                           (uint32_t(data[p + 2]) << 16) | (uint32_t(data[p + 3]) << 24)
                     : (uint32_t(data[p]) << 24) | (uint32_t(data[p + 1]) << 16) |
                           (uint32_t(data[p + 2]) << 8) | uint32_t(data[p + 3]);
    }
    // num / den of the pair at p, 0.0 for a zero denominator.
    double rational(size_t p, bool isSigned) const;
};

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t raw = 0;       // the value field as a number
    size_t rawPos = 0;      // position of the value field
    // The extracted value (decode() only): size bytes at valuePos.
    size_t valuePos = 0;
    uint64_t size = 0;
    const Bytes* bytes = nullptr;

    // Element i of an integer array (BYTE, SHORT, LONG, SSHORT, SLONG), as unsigned bits.
    uint32_t element(uint32_t i) const;
    // Pair i of a RATIONAL or SRATIONAL array.
    double rational(uint32_t i) const;
    // An ASCII value up to its first zero byte.
    std::string ascii() const;
    bool isRational() const { return type == Rational || type == SRational; }
    bool isInteger() const { return type == Short || type == Long; }
};

// Reads tag, type, count and value field at p. False when the 12 bytes do not fit.
bool readEntry(const Bytes& b, size_t p, Entry& e);
// Locates the value of e (inline or at its TIFF offset). False when the type is not one the
// parser accepts or the value does not lie inside the data: the entry is then skipped.
bool decodeEntry(const Bytes& b, Entry& e);

// The tag table: applies one decoded entry of IFD0, IFD1 or the Exif sub-IFD.
void applyTag(ExifData& d, Ifd ifd, const Entry& e);
// The GPS rows: applies one raw GPS entry.
void applyGpsTag(ExifData& d, const Bytes& b, const Entry& e);

} // namespace exif
