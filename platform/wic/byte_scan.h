// Searches over a file's bytes that have to look at every byte of a large file (a JPEG's
// marker search runs through the whole entropy-coded data when the marker is not there).
#pragma once

#include <cstddef>
#include <cstdint>

namespace wic {

// The position of the first byte pair first, second in data[0 .. size), that is the least
// i with data[i] == first and data[i + 1] == second; size when there is none. SIMD; a large
// input without the pair in its first MiB is searched on several threads.
size_t findBytePair(const uint8_t* data, size_t size, uint8_t first, uint8_t second);

} // namespace wic
