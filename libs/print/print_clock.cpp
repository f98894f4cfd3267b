#include "libs/print/print_clock.h"

#include <mutex>
#include <thread>

namespace print_clock {
namespace {

// Between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}
Sleeper& CurrentSleeper() {
    static Sleeper s;
    return s;
}
Clock& CurrentClock() {
    static Clock c;
    return c;
}

}  // namespace

FileTime FromUnixSeconds(int64_t seconds) {
    if (seconds < -kEpochDifferenceSeconds)
        return 0;
    return static_cast<FileTime>(seconds + kEpochDifferenceSeconds) * kTicksPerSecond;
}

void Sleep(std::chrono::milliseconds duration) {
    Sleeper sleeper;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        sleeper = CurrentSleeper();
    }
    if (sleeper)
        sleeper(duration);
    else
        std::this_thread::sleep_for(duration);
}

FileTime Now() {
    Clock clock;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        clock = CurrentClock();
    }
    if (clock)
        return clock();
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return static_cast<FileTime>(ticks + kEpochDifferenceSeconds * kTicksPerSecond);
}

Sleeper SetSleeper(Sleeper sleeper) {
    std::lock_guard<std::mutex> lock(HookMutex());
    Sleeper previous = std::move(CurrentSleeper());
    CurrentSleeper() = std::move(sleeper);
    return previous;
}

Clock SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(HookMutex());
    Clock previous = std::move(CurrentClock());
    CurrentClock() = std::move(clock);
    return previous;
}

}  // namespace print_clock
