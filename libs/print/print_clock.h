#pragma once
#include <cstdint>

#include "libs/print/print_system.h"

namespace print_clock {

// Seconds since 1970 (UTC) as a file time.
FileTime FromUnixSeconds(int64_t seconds);

}  // namespace print_clock
