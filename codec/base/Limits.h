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

// Released large frames kept mapped and populated for the next picture of their size, at
// most this many and this many bytes together: a photo viewer holds one picture and its
// turned copy (2 x 48 MiB for 12 MP), and handing those back to the kernel makes the next
// allocation wait while it zeroes and compacts huge pages again (50-170 ms stalls measured).
constexpr size_t FramePoolFrames = 3;
constexpr size_t FramePoolBytes = size_t(192) << 20;

} // namespace baselimits
