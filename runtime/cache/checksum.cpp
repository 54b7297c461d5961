// The record checksum over zlib's Adler-32 and CRC-32.
#include "runtime/cache/checksum.h"

#include <zlib.h>

namespace cor {
namespace cache {

namespace {
// zlib takes lengths as uInt: feed huge ranges in pieces.
constexpr size_t kPiece = size_t(1) << 30;
} // namespace

uint32_t adler32FromZero(const char* data, size_t size)
{
    // zlib's running form: a start value of 0 is the pair of sums (0, 0).
    uLong a = 0;
    if (size == 0)
        return 0; // zlib answers 1 for a null buffer
    const auto* p = reinterpret_cast<const Bytef*>(data);
    for (size_t done = 0; done < size;) {
        const size_t n = size - done < kPiece ? size - done : kPiece;
        a = adler32(a, p + done, uInt(n));
        done += n;
    }
    return uint32_t(a);
}

uint32_t crc32Register(const char* data, size_t size)
{
    // zlib inverts on the way in and out; its start value 0 is the register 0xFFFFFFFF, and
    // inverting its answer undoes the final inversion.
    uLong c = 0;
    const auto* p = reinterpret_cast<const Bytef*>(data);
    for (size_t done = 0; done < size;) {
        const size_t n = size - done < kPiece ? size - done : kPiece;
        c = crc32(c, p + done, uInt(n));
        done += n;
    }
    return ~uint32_t(c);
}

bool fastChecksumUsesAdler()
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

uint32_t fastChecksum(const char* data, size_t size)
{
    return fastChecksumUsesAdler() ? adler32FromZero(data, size) : crc32Register(data, size);
}

} // namespace cache
} // namespace cor
