// The high-resolution counter on CLOCK_MONOTONIC.
#include "platform/system/counter.h"

#include <time.h>

namespace sys {

// Reads CLOCK_MONOTONIC as nanoseconds or as whole milliseconds, which suits measuring intervals
// and not telling the time of day.
bool queryPerformanceCounter(int64_t* count)
{
    if (!count)
        return false;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *count = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

bool queryPerformanceFrequency(int64_t* frequency)
{
    if (!frequency)
        return false;
    *frequency = 1000000000;
    return true;
}

uint64_t getTickCount64()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Rounded down: 2 s and 999999 ns give 2000.
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

} // namespace sys
