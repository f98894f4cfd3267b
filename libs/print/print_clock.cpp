/*
 * Converts Unix seconds to 100-nanosecond ticks counted from 1601, so 0 becomes
 * 116444736000000000.
 */
#include "libs/print/print_clock.h"

namespace print_clock {
namespace {

// Between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

}  // namespace

FileTime FromUnixSeconds(int64_t seconds) {
    // Earlier times would make the sum below negative.
    if (seconds < -kEpochDifferenceSeconds)
        return 0;
    return static_cast<FileTime>(seconds + kEpochDifferenceSeconds) * kTicksPerSecond;
}

}  // namespace print_clock
