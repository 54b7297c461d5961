// High-resolution counter (QueryPerformanceCounter / QueryPerformanceFrequency) on the
// monotonic clock, in nanoseconds.
#pragma once

#include <cstdint>

namespace sys {

// Always succeed on this platform; null pointers answer false.
bool queryPerformanceCounter(int64_t* count);
bool queryPerformanceFrequency(int64_t* frequency); // 1000000000
// GetTickCount64: milliseconds of the monotonic clock.
uint64_t getTickCount64();

} // namespace sys
