// Decoding of one IFD entry: where its value lies and how its elements read.
#include "backends/ExifEntry.h"

namespace exif {

namespace {
// Takes a 12-byte IFD entry to typed values in two steps: readEntry copies the fixed fields, then
// decodeEntry locates the value and checks its bounds. The accessors element, rational and ascii
// read only within the range decodeEntry stored, and until it succeeds size is 0, so they yield 0
// or an empty text. A type without a unit size here is refused.
unsigned unitSize(uint16_t type)
{
    switch (type) {
    case Byte: case Ascii: case Undefined: return 1;
    case Short: case SShort: return 2;
    case Long: case SLong: return 4;
    case Rational: case SRational: return 8;
    default: return 0;
    }
}
} // namespace

double Bytes::rational(size_t p, bool isSigned) const
{
    uint32_t num = u32(p), den = u32(p + 4);
    if (den == 0)
        return 0.0;
    // The same bits read differently by type: 0xFFFFFFFF over 3 is -1/3 when signed, 1431655765
    // when not.
    if (isSigned)
        return double(int32_t(num)) / double(int32_t(den));
    return double(num) / double(den);
}

bool readEntry(const Bytes& b, size_t p, Entry& e)
{
    if (!b.holds(p, 12))
        return false;
    e.tag = b.u16(p);
    e.type = b.u16(p + 2);
    e.count = b.u32(p + 4);
    e.rawPos = p + 8;
    e.raw = b.u32(p + 8);
    // Only the address is kept, so b must outlive the entry.
    e.bytes = &b;
    e.size = 0;
    e.valuePos = 0;
    return true;
}

bool decodeEntry(const Bytes& b, Entry& e)
{
    const unsigned unit = unitSize(e.type);
    if (unit == 0)
        return false;
    const uint64_t size = uint64_t(e.count) * unit;   // at most 2^35, no wrap
    uint64_t pos;
    // Two SHORTs take 4 bytes and sit in the value field; three take 6, so the field holds their
    // offset.
    if (size <= 4 && !(e.isRational() && e.count >= 1))
        pos = e.rawPos;
    else
        pos = uint64_t(e.raw) + TiffBase;
    if (size >= b.length || !b.holds(pos, size))
        return false;
    e.valuePos = size_t(pos);
    e.size = size;
    return true;
}

uint32_t Entry::element(uint32_t i) const
{
    const size_t p = valuePos;
    switch (type) {
    case Byte: return i < size ? bytes->data[p + i] : 0;
    // SSHORT is not sign-extended: -1 comes back as 65535.
    case Short: case SShort: return uint64_t(i) * 2 + 2 <= size ? bytes->u16(p + size_t(i) * 2) : 0;
    case Long: case SLong: return uint64_t(i) * 4 + 4 <= size ? bytes->u32(p + size_t(i) * 4) : 0;
    default: return 0;
    }
}

double Entry::rational(uint32_t i) const
{
    if (!isRational() || uint64_t(i) * 8 + 8 > size)
        return 0.0;
    return bytes->rational(valuePos + size_t(i) * 8, type == SRational);
}

std::string Entry::ascii() const
{
    // A text ends at its first zero byte: what follows is padding, often left-over bytes.
    const char* p = reinterpret_cast<const char*>(bytes->data) + valuePos;
    size_t n = 0;
    while (n < size && p[n] != '\0')
        ++n;
    return std::string(p, n);
}

} // namespace exif
