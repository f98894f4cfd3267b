#pragma once
#include <chrono>
#include <functional>

#include "libs/print/print_util.h"

// The waits and the clock of the printing library, replaceable so that a
// test never waits: the attachment strategies' fixed waits, the job search's
// polls and the pause after a default-printer change all go through Sleep.
namespace print_clock {

using Sleeper = std::function<void(std::chrono::milliseconds)>;
using Clock = std::function<FileTime()>;

void Sleep(std::chrono::milliseconds duration);
FileTime Now();

// An empty function puts back the real one. Each gives the one in place.
Sleeper SetSleeper(Sleeper sleeper);
Clock SetClock(Clock clock);

// Seconds since 1970 (UTC) as a file time.
FileTime FromUnixSeconds(int64_t seconds);

}  // namespace print_clock
