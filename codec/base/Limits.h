// The size limits of the decoding half's floor, each with the reason for its value.
#pragma once

#include <cstddef>

namespace baselimits {

// Decoded frames larger than this are not faulted in before the decoder writes: only a
// header that lies about its size asks for more (a frame at the backends' pixel limit is
// 400 MiB), and a lie must cost no real memory.
constexpr size_t PopulateFrameBytes = size_t(400) << 20;

// Frames from this size up get 2 MiB-aligned memory marked for huge pages: the page size of
// the transparent huge pages of x86-64.
constexpr size_t HugePageBytes = size_t(2) << 20;

} // namespace baselimits
