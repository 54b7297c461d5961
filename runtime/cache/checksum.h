// The cache engine's record checksum. It is chosen by the processor, as the cache files of
// the suite's other processes on the same machine expect: with SSSE3, Adler-32 started from
// 0 (both sums at 0, not the usual 1); without, the CRC-32 (IEEE 802.3) register after the
// bytes, started at 0xFFFFFFFF and not inverted at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cor {
namespace cache {

uint32_t adler32FromZero(const char* data, size_t size);
uint32_t crc32Register(const char* data, size_t size);
// The branch of this processor.
bool fastChecksumUsesAdler();
uint32_t fastChecksum(const char* data, size_t size);

} // namespace cache
} // namespace cor
